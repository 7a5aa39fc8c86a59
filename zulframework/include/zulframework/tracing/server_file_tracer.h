// zul::server::Tracer: the proxy server's own tracer, an omu::ITracer that writes
// one text line per message.
//
// Each line is the 30-character prefix "DD-MM-YYYY hh:mm:ss.mmm [TAG] " (local time
// of the message's start, level tag), the message text and a line feed. Lines go to
// the log file named by the path or, with an empty path, to standard output. The
// file is created (mode 0644) when missing, and opened again when the process id
// has changed (a forked child) or the file at the path is no longer the one open
// (removed or replaced: device and inode differ).
//
// Every message is one heap block [prefix | text | line feed] that belongs to the
// writer between GetMessageBuffer and CommitMessage and is written with one write
// call and freed by CommitMessage. Levels above 1000 are refused (result 1). The
// object is not reference-counted: AddRef and Release return 1; its owner destroys
// it. Any thread may trace; nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "omu/tracer.h"
#include "omu/sync/critical_section_guard.h"

namespace zul {
namespace server {

class Tracer final : public omu::ITracer {
 public:
  // Writes to standard output.
  Tracer();
  // Writes to the log file at path (standard output when path is empty).
  explicit Tracer(std::string path);
  ~Tracer();

  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  omu::uint32 AddRef() override;
  omu::uint32 Release() override;
  // Only omu::ITracer's id gives the object (not AddRef'd); every other id, 0
  // included, gives 0x80000042 and leaves *out untouched.
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;

  // A new message (*buffer null) above the level limit: 1. Otherwise allocates, or
  // enlarges keeping the prefix and text, the message block with room for size
  // bytes; 0. When the block cannot be had, the message is dropped (an enlarged
  // block is freed), *buffer becomes null and the result is 0x8000004B.
  omu::result_t GetMessageBuffer(int level, char** buffer, std::size_t size) override;
  // Writes the line of length bytes ((size_t)-1: up to the terminating zero) and
  // frees the block: 0 when written, 0x8000004B when there is no file to write to
  // or the write failed.
  omu::result_t CommitMessage(const char* buffer, std::size_t length) override;

  // The descriptor to write to (standard output without a path), or -1 when the
  // log file cannot be opened.
  int GetFileDescriptor();

 private:
  struct FileIdentity {
    bool known;
    dev_t device;
    ino_t inode;
  };

  int OpenDescriptorLocked();
  bool IsOpenFileStillAtPathLocked() const;
  bool WriteLine(const char* line, std::size_t size);
  static bool WriteAll(int descriptor, const char* data, std::size_t size);

  const int m_levelLimit = 1000;
  const std::string m_path;
  int m_fileDescriptor = -1;
  const int m_stdoutDescriptor = 1;
  omu::uint32 m_processId;
  FileIdentity m_fileIdentity = {false, 0, 0};
  omu::sync::CriticalSection m_lock;
};

}  // namespace server
}  // namespace zul
