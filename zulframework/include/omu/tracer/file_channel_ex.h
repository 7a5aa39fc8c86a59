// omu::tracer::FileChannelEx: the file channel whose callers never wait for
// the disk. Write copies prefix + text + CR LF into a ring of 0x20000 bytes
// and returns; a writer thread of the channel's own empties the ring into the
// file, in the trace file format of the plain file channel (header at each
// opening, lines, footer at closing, optional byte key).
//
// Write answers the result of the thread's most recent file write, not of its
// own line. When the ring is full the caller waits until the thread has made
// room (other writers wait behind it). A failed file write is reported once
// to the tracer of the channel's locator and keeps its bytes in the ring; the
// thread tries them again with the next batch, or after a short pause, and
// gives them up only when a writer is waiting for room or the channel is
// closing, so a failing disk blocks nobody for long. Lines written while no
// file is open are consumed and Write answers 1.
//
// Flush returns once everything written before it is in the file and the file
// was flushed to the system. SetFileName moves the lines already in the ring
// into the old file, which gets its footer, before the new one is opened. The
// last release stops the thread after it has written every accepted line and
// the footer.
//
// Made by FileChannelExFactory: CompleteConstruction creates the events and
// starts the thread, Init takes header and key and opens the file.
// Locks: the writers lock or the flush lock first, then the ring lock;
// SetFileName takes the configuration lock, then the writers lock (so that
// writers wait while the file changes and no line is split between files),
// then the ring lock.
// The thread holds the ring lock only to move indices and flags, never while
// it writes. The thread itself may trace into its own channel (through the
// locator's tracer); such a line is dropped unless it fits at once and no
// writer is waiting for room.
#pragma once

#include <atomic>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer/byte_range.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/ifile_channel.h"
#include "omu/tracer/trace_file_writer.h"
#include "omu/tracer/write_failure_report.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"
#include "win32/types.h"

namespace omu {
namespace tracer {

class FileChannelEx : public IChannel,
                      public IFileChannelConfigurator,
                      public IChannelFlusher,
                      public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kRingSize = 0x20000;
  static constexpr uint32 kRingMask = kRingSize - 1;
  // How long the thread waits before it tries failed bytes again on its own.
  static constexpr DWORD kRetryMilliseconds = 100;
  // Woken with less than kGatherBytes in the ring and nothing asked of it,
  // the thread waits kGatherMilliseconds before it writes, so that lines
  // arriving one by one are written in batches.
  static constexpr uint32 kGatherBytes = 0x4000;
  static constexpr DWORD kGatherMilliseconds = 1;

  OMU_INTERFACE_MAP(IChannel, IFileChannelConfigurator, IChannelFlusher)

  explicit FileChannelEx(IServiceLocator* locator);
  ~FileChannelEx() override;

  // Creates the four events and starts the writer thread: 0 or the mapped
  // system error.
  result_t CompleteConstruction();
  // The factory's step: takes the header text (null: none) and the key, then
  // SetFileName(name). REQUIRES: CompleteConstruction() succeeded.
  result_t Init(const char16_t* name, const char* header, const ByteRange& key);

  result_t Write(const TraceEntry& entry) override;
  // 0x80000046 for a null or empty name or a file that cannot be opened; 0
  // and nothing done for the name of the open file.
  result_t SetFileName(const char16_t* name) override;
  result_t GetFileName(types::u16string_t* name) override;
  // 0, 0x80010106 when the wait was abandoned, or the mapped system error.
  result_t Flush() override;

 private:
  // All under the ring lock.
  void WakeThread() noexcept;
  uint32 ContiguousRoom() const noexcept;
  // Copies size bytes into the ring, waiting for room as needed; the ring
  // lock is held on entry and on return but left while waiting.
  void PutWaiting(const char* data, std::size_t size) noexcept;

  // The writer thread's entry from its own trace statements.
  result_t WriteFromWriterThread(const TraceEntry& entry) noexcept;

  // The writer thread and its steps.
  unsigned int WriterLoop();
  void Reopen() noexcept;
  // Writes the ring's bytes up to the write index seen at the start;
  // stopping: failed bytes are given up instead of kept.
  void Drain(bool stopping) noexcept;
  result_t WritePart(uint8* data, uint32 size) noexcept;

  // Configuration, read by the thread when it opens a file (ring lock).
  types::u16string_t m_name;
  types::string_t m_header;
  types::vector_t<uint8> m_key;

  types::vector_t<uint8> m_ring;
  uint32 m_readIndex = 0;
  uint32 m_writeIndex = 0;

  sync::CriticalSection m_ringSection;
  sync::CriticalSection m_configSection;
  sync::CriticalSection m_writersSection;
  sync::CriticalSection m_flushSection;

  std::atomic<uint32> m_threadId{0};
  HANDLE m_thread = nullptr;
  HANDLE m_workEvent = nullptr;
  HANDLE m_reopenedEvent = nullptr;
  HANDLE m_spaceFreedEvent = nullptr;
  HANDLE m_flushedEvent = nullptr;

  // Under the ring lock.
  result_t m_reopenResult = 0;
  result_t m_lastWriteResult = 0;
  bool m_fileOpen = false;
  bool m_workSignalled = false;
  bool m_reopenRequested = false;
  bool m_stopRequested = false;
  bool m_flushRequested = false;
  bool m_writerWaiting = false;

  // The writer thread's own.
  TraceFileWriter m_writer;
  bool m_retryPending = false;
  WriteFailureReport m_failures;
};

}  // namespace tracer
}  // namespace omu
