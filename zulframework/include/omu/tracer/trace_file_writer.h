// omu::tracer::TraceFileWriter: the output of the file channels, one open
// trace file at a time, with an optional running byte key.
//
// With a key, every byte written is XORed with the key byte at the key
// position, which advances and wraps; the position starts at the key's first
// byte whenever a file is opened and runs on across header, lines and footer.
//
// Write is all or nothing: when the system takes only part of a piece (a full
// disk, a size limit), the part is cut off the file again and the key position
// restored, so a failed line never leaves bytes that a later line would
// continue. The writer tracks its position in the file for that, and so must
// be the only writer of its file.
//
// Not thread-safe: the owning channel serialises every call. Owns the file
// handle and the copy of the key.
#pragma once

#include "omu/tracer/byte_range.h"
#include "omu/tracer/trace_entry.h"
#include "omu/types.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"
#include "win32/types.h"

namespace omu {
namespace tracer {

class TraceFileWriter {
 public:
  TraceFileWriter() = default;
  ~TraceFileWriter() { Close(); }
  TraceFileWriter(const TraceFileWriter&) = delete;
  TraceFileWriter& operator=(const TraceFileWriter&) = delete;

  bool IsOpen() const noexcept { return file_ != INVALID_HANDLE_VALUE; }

  // Takes a copy of the key (empty: plain output) for the next file opened.
  // Throws std::bad_alloc.
  void SetKey(const types::vector_t<uint8>& key) { key_ = key; }
  const types::vector_t<uint8>& key() const noexcept { return key_; }

  // Closes any open file, then opens name for writing (shared for reading)
  // with the given Win32 creation disposition and puts the position at its
  // end. Only a regular file at the name itself is written: a symbolic link
  // there is never followed, and a link, pipe or device gives 0x80000045
  // (access denied), or with CREATE_NEW 0x80010105 like any existing name.
  // The key position restarts. 0 or the mapped system error (no file is then
  // open).
  result_t Open(const char16_t* name, DWORD disposition) noexcept;

  // XORs data in place with the key stream and writes it as one piece: 0,
  // 0x8000005c for a short write, the mapped system error when the write
  // fails. On failure nothing of the piece stays in the file and data holds
  // its bytes as given again.
  // REQUIRES: IsOpen().
  result_t Write(char* data, uint32 size) noexcept;

  // One trace line, prefix + text + CR LF, copied into the writer's line
  // buffer and written through Write. *written (when given) receives the
  // bytes added to the file. 0x80000041 when the line does not fit a 32-bit
  // size or the buffer cannot grow.
  result_t WriteLine(const TextRange& prefix, const TextRange& text, uint32* written) noexcept;

  // The header of a newly opened file: the fixed first line with the local
  // time and the process id, the header text and CR LF when it is not empty,
  // and an empty line. The footer: the closing line with the local time.
  // Both written through Write.
  result_t WriteHeader(const types::string_t& headerText) noexcept;
  result_t WriteFooter() noexcept;

  // Moves the position to the end of the file: 0 or the mapped system error.
  result_t SeekToEnd() noexcept;
  // FlushFileBuffers: 0 or the mapped system error.
  result_t Flush() noexcept;
  // The size of the open file in bytes, or the mapped system error.
  result_t GetSize(uint64* size) noexcept;
  // The handle of the open file (INVALID_HANDLE_VALUE when none); the writer
  // keeps it.
  HANDLE handle() const noexcept { return file_; }

  void Close() noexcept;

 private:
  void Scramble(char* data, uint32 size) noexcept;

  HANDLE file_ = INVALID_HANDLE_VALUE;
  types::vector_t<uint8> key_;
  types::vector_t<char> line_;
  std::size_t keyPosition_ = 0;
  uint64 position_ = 0;
};

}  // namespace tracer
}  // namespace omu
