/*
 * Writes trace lines to a file through a ring buffer and one writer thread, so that callers seldom
 * wait for the disk. Write copies a line into the ring and wakes the thread; WriterLoop drains the
 * ring and also carries out file switches, flushes and the final footer. Callers post these
 * requests as flags under m_ringSection and wait on an event for the answer. Where several locks
 * are needed, the order is m_configSection, m_writersSection, m_ringSection. After
 * CompleteConstruction only the writer thread uses m_writer.
 */
#include "omu/tracer/file_channel_ex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/rtl/result.h"
#include "omu/rtl/result_boundary.h"
#include "omu/threading/thread_runnable.h"
#include "win32/event.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/sleep.h"
#include "win32/thread.h"

namespace omu {
namespace tracer {
namespace {

constexpr char kLineEnd[] = "\r\n";

result_t LastErrorResult() noexcept {
  const result_t mapped = ResultFromLastError();
  return Failed(mapped) ? mapped : errPlatformUnspecified;
}

result_t WaitResult(DWORD wait) noexcept {
  if (wait == WAIT_OBJECT_0) return sOk;
  if (wait == WAIT_ABANDONED) return errWaitAbandoned;
  return LastErrorResult();
}

}  // namespace

FileChannelEx::FileChannelEx(IServiceLocator* locator) : ObjectRootEx(locator), m_ring(kRingSize) {}

FileChannelEx::~FileChannelEx() {
  if (m_thread) {
    {
      // The thread writes what is left and the footer before it ends, so it must be waited for
      // while the ring and events still exist.
      sync::CriticalSectionGuard guard(m_ringSection);
      m_stopRequested = true;
    }
    SetEvent(m_workEvent);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
  }
  for (HANDLE event : {m_workEvent, m_reopenedEvent, m_spaceFreedEvent, m_flushedEvent}) {
    if (event) CloseHandle(event);
  }
}

result_t FileChannelEx::CompleteConstruction() {
  m_workEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_reopenedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_spaceFreedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_flushedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_workEvent || !m_reopenedEvent || !m_spaceFreedEvent || !m_flushedEvent) return LastErrorResult();
  // The events come before the thread, which waits on them at once.
  auto* body = new (std::nothrow) detail::ThreadRunnableMemFn<FileChannelEx>(*this, &FileChannelEx::WriterLoop);
  if (!body) return errOutOfMemory;
  unsigned threadId = 0;
  m_thread = StartThreadRunnable(body, &threadId);
  if (!m_thread) {
    const result_t failure = LastErrorResult();
    body->Destroy();
    return failure;
  }
  // The thread stores the same id itself, so it does not matter which of the two comes first.
  m_threadId.store(threadId, std::memory_order_release);
  return sOk;
}

result_t FileChannelEx::Init(const char16_t* name, const char* header, const ByteRange& key) {
  if (!name || !*name) return errInvalidArgument;
  const result_t taken = ResultBoundary([&] {
    sync::CriticalSectionGuard guard(m_ringSection);
    m_header.assign(header ? header : "");
    m_key.assign(key.begin, key.end);
    return sOk;
  });
  if (Failed(taken)) return taken;
  // Header and key must be in place first, because the writer thread copies them when this call
  // makes it open the file.
  return SetFileName(name);
}

// The caller holds m_ringSection. The flag saves a kernel call for each line while the thread is
// awake or already signalled.
void FileChannelEx::WakeThread() noexcept {
  if (m_workSignalled) return;
  m_workSignalled = true;
  SetEvent(m_workEvent);
}

// Free bytes from the write index up to the read index or the end of the buffer. One byte stays
// free, since equal indexes mean empty. In a ring of 16 with write at 10, read at 4 gives 15 - 10
// + 1 = 6; read at 0 gives 5, as filling the last byte would wrap write onto read.
uint32 FileChannelEx::ContiguousRoom() const noexcept {
  if (m_writeIndex < m_readIndex) return m_readIndex - m_writeIndex - 1;
  return kRingMask - m_writeIndex + (m_readIndex != 0 ? 1 : 0);
}

// Called with m_ringSection held, which it leaves while waiting for room. m_writersSection, held
// by Write, keeps other lines from getting between the pieces.
void FileChannelEx::PutWaiting(const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const uint32 room = ContiguousRoom();
    if (room == 0) {
      m_writerWaiting = true;
      WakeThread();
      m_ringSection.Leave();
      WaitForSingleObject(m_spaceFreedEvent, INFINITE);
      // Reset before the section is entered again: space freed up to then is seen in m_readIndex,
      // and space freed later sets the event anew.
      ResetEvent(m_spaceFreedEvent);
      m_ringSection.Enter();
      m_writerWaiting = false;
      continue;
    }
    const uint32 part = static_cast<uint32>(std::min<std::size_t>(room, size));
    std::memcpy(m_ring.data() + m_writeIndex, data, part);
    m_writeIndex = (m_writeIndex + part) & kRingMask;
    data += part;
    size -= part;
  }
}

result_t FileChannelEx::Write(const TraceEntry& entry) {
  // The writer thread comes here when its own failure report is traced back to this channel.
  // Taking m_writersSection could then block it behind a writer that waits for it to free space.
  if (GetCurrentThreadId() == m_threadId.load(std::memory_order_acquire)) return WriteFromWriterThread(entry);
  sync::CriticalSectionGuard writers(m_writersSection);
  m_ringSection.Enter();
  if (entry.prefix.begin) PutWaiting(entry.prefix.begin, static_cast<std::size_t>(entry.prefix.size()));
  if (entry.text.begin) PutWaiting(entry.text.begin, static_cast<std::size_t>(entry.text.size()));
  PutWaiting(kLineEnd, 2);
  WakeThread();
  // This is the outcome of the latest file write, not of this line, which is usually still in the
  // ring.
  const result_t result = m_lastWriteResult;
  m_ringSection.Leave();
  return result;
}

result_t FileChannelEx::WriteFromWriterThread(const TraceEntry& entry) noexcept {
  // The thread must never wait for room only it can make. A writer that waits
  // for room has part of its line in the ring; at any other time, the ring
  // lock means no writer is between the pieces of its line.
  const uint64 prefixSize = entry.prefix.begin ? entry.prefix.size() : 0;
  const uint64 textSize = entry.text.begin ? entry.text.size() : 0;
  sync::CriticalSectionGuard guard(m_ringSection);
  const uint32 used = (m_writeIndex - m_readIndex) & kRingMask;
  // With a ring of 16 and 6 bytes used, 15 - 6 = 9 are free: a text of 7 fits with its line end,
  // one of 8 is refused. The test guarantees that PutWaiting does not wait.
  if (m_writerWaiting || prefixSize + textSize + 2 > kRingMask - used) return errBufferTooSmall;
  PutWaiting(entry.prefix.begin, static_cast<std::size_t>(prefixSize));
  PutWaiting(entry.text.begin, static_cast<std::size_t>(textSize));
  PutWaiting(kLineEnd, 2);
  WakeThread();
  return m_lastWriteResult;
}

result_t FileChannelEx::SetFileName(const char16_t* name) {
  if (!name || !*name) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::CriticalSectionGuard config(m_configSection);
    // A line that a writer is still putting into the ring is whole before the
    // switch, so no line is split between the two files.
    sync::CriticalSectionGuard writers(m_writersSection);
    {
      sync::CriticalSectionGuard ring(m_ringSection);
      if (m_fileOpen && m_name.compare(name) == 0) return sOk;
      m_name.assign(name);
      m_reopenRequested = true;
      WakeThread();
    }
    // The ring lock is free during the wait because the thread needs it to drain and reopen. The
    // writer thread itself must not call this, as it would wait for its own answer.
    const result_t waited = WaitResult(WaitForSingleObject(m_reopenedEvent, INFINITE));
    if (Failed(waited)) return waited;
    sync::CriticalSectionGuard ring(m_ringSection);
    return Failed(m_reopenResult) ? errInvalidArgument : sOk;
  });
}

result_t FileChannelEx::GetFileName(types::u16string_t* name) {
  if (!name) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::CriticalSectionGuard ring(m_ringSection);
    *name = m_name;
    return sOk;
  });
}

result_t FileChannelEx::Flush() {
  sync::CriticalSectionGuard flush(m_flushSection);
  {
    sync::CriticalSectionGuard ring(m_ringSection);
    m_flushRequested = true;
    WakeThread();
  }
  // The thread drains after it has taken the request, so lines put into the ring before this call
  // are covered.
  return WaitResult(WaitForSingleObject(m_flushedEvent, INFINITE));
}

unsigned int FileChannelEx::WriterLoop() {
  m_threadId.store(GetCurrentThreadId(), std::memory_order_release);
  bool sleep = true;
  for (;;) {
    // After a failed write there may be nobody to signal, so the timeout brings the next attempt.
    if (sleep) WaitForSingleObject(m_workEvent, m_retryPending ? kRetryMilliseconds : INFINITE);
    bool flush;
    bool reopen;
    bool stop;
    bool gather;
    {
      sync::CriticalSectionGuard ring(m_ringSection);
      // Awake: writers need not signal until the thread is about to sleep.
      m_workSignalled = true;
      flush = std::exchange(m_flushRequested, false);
      reopen = m_reopenRequested;
      stop = m_stopRequested;
      // Gathering is only for small amounts with nobody waiting for an answer.
      gather = !flush && !reopen && !stop && !m_retryPending &&
               ((m_writeIndex - m_readIndex) & kRingMask) < kGatherBytes;
    }
    // A moment's wait lets a few lines become one write; writers do not
    // signal meanwhile, as the thread counts as awake.
    if (gather) Sleep(kGatherMilliseconds);
    if (reopen) Reopen();
    Drain(stop);
    if (flush) {
      if (m_writer.IsOpen()) m_writer.Flush();
      SetEvent(m_flushedEvent);
    }
    if (stop) {
      if (m_writer.IsOpen()) m_writer.WriteFooter();
      m_writer.Close();
      return 0;
    }
    sync::CriticalSectionGuard ring(m_ringSection);
    const bool idle = m_retryPending || m_readIndex == m_writeIndex;
    // Decided under the ring lock together with clearing m_workSignalled: a request made before is
    // seen here, one made after signals the event. Data kept for a retry counts as idle, otherwise
    // the loop would spin on a failing file.
    sleep = idle && !m_flushRequested && !m_reopenRequested && !m_stopRequested;
    if (sleep) m_workSignalled = false;
  }
}

void FileChannelEx::Reopen() noexcept {
  // The lines already in the ring belong to the old file.
  if (m_writer.IsOpen()) {
    // Draining as if stopping drops parts that fail, so none of them ends up in the new file.
    Drain(true);
    m_writer.WriteFooter();
    m_writer.Close();
  }
  result_t result = sOk;
  types::u16string_t name;
  types::string_t header;
  try {
    sync::CriticalSectionGuard ring(m_ringSection);
    name = m_name;
    header = m_header;
    m_writer.SetKey(m_key);
  } catch (const std::bad_alloc&) {
    result = errOutOfMemory;
  }
  if (Succeeded(result)) result = m_writer.Open(name.c_str(), OPEN_ALWAYS);
  if (Succeeded(result)) {
    result = m_writer.WriteHeader(header);
    // A file without its header gets no footer either.
    if (Failed(result)) m_writer.Close();
  }
  m_retryPending = false;
  {
    sync::CriticalSectionGuard ring(m_ringSection);
    m_reopenResult = result;
    m_fileOpen = Succeeded(result);
    m_reopenRequested = false;
  }
  // Set after the result is stored, as SetFileName reads it right after waking.
  SetEvent(m_reopenedEvent);
}

result_t FileChannelEx::WritePart(uint8* data, uint32 size) noexcept {
  // No open file is not a failure, so Drain moves on and the lines are discarded.
  if (!m_writer.IsOpen()) return sFalse;
  return m_writer.Write(reinterpret_cast<char*>(data), size);
}

// Writes the ring up to the write index seen at the start. The file is written without the ring
// lock; writers stay out of these bytes because m_readIndex moves only afterwards.
void FileChannelEx::Drain(bool stopping) noexcept {
  uint32 end;
  uint32 read;
  {
    sync::CriticalSectionGuard ring(m_ringSection);
    end = m_writeIndex;
    read = m_readIndex;
  }
  m_retryPending = false;
  while (read != end) {
    // Data that wraps takes two writes: in a ring of 16 with read at 12 and end at 3, first 4
    // bytes, then 3 from the start.
    const uint32 size = (end > read ? end : kRingSize) - read;
    const result_t result = WritePart(m_ring.data() + read, size);
    bool report;
    bool keep;
    {
      sync::CriticalSectionGuard ring(m_ringSection);
      // A failed part stays in the ring for another try, unless the thread is stopping or a writer
      // waits for room; then it is given up so that nobody hangs on a broken file.
      keep = Failed(result) && !stopping && !m_writerWaiting;
      if (!keep) {
        m_readIndex = (read + size) & kRingMask;
        SetEvent(m_spaceFreedEvent);
      }
      m_lastWriteResult = result;
      report = m_failures.Note(result);
    }
    // Traced outside the ring lock, since the report may come back as a Write on this thread.
    if (report) WriteFailureReport::Trace(FindTracer().Get(), "Trace file write", result);
    if (keep) {
      m_retryPending = true;
      return;
    }
    read = (read + size) & kRingMask;
  }
}

}  // namespace tracer
}  // namespace omu
