#include "omu/tracer/trace_file_writer.h"

#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace omu {
namespace tracer {
namespace {

// The last system error as a failure code; a call that failed without one is
// still a failed write.
result_t LastWriteError() noexcept {
  const result_t mapped = ResultFromLastError();
  return Failed(mapped) ? mapped : errInvalidSize;
}

result_t LastError() noexcept {
  const result_t mapped = ResultFromLastError();
  return Failed(mapped) ? mapped : errPlatformUnspecified;
}

}  // namespace

result_t TraceFileWriter::Open(const char16_t* name, DWORD disposition) noexcept {
  Close();
  keyPosition_ = 0;
  // Trace lines go into the named regular file only, never through a link there.
  HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  file_ = file;
  const result_t sought = SeekToEnd();
  if (Failed(sought)) Close();
  return sought;
}

// Works in place and continues where the last call stopped. With a key of 3 bytes and keyPosition_
// 2, two bytes of data use key[2] and key[0] and leave keyPosition_ at 1. XOR is its own inverse,
// so a second pass from the same position restores the data.
void TraceFileWriter::Scramble(char* data, uint32 size) noexcept {
  const std::size_t keySize = key_.size();
  if (keySize == 0) return;
  const uint8* key = key_.data();
  std::size_t at = keyPosition_;
  for (uint32 i = 0; i < size; ++i) {
    data[i] = static_cast<char>(static_cast<uint8>(data[i]) ^ key[at]);
    if (++at == keySize) at = 0;
  }
  keyPosition_ = at;
}

// After success the caller's buffer holds the scrambled bytes; after a failed write it holds the
// original ones.
result_t TraceFileWriter::Write(char* data, uint32 size) noexcept {
  if (!IsOpen()) return sFalse;
  if (size == 0) return sOk;
  const std::size_t keyBefore = keyPosition_;
  Scramble(data, size);
  DWORD written = 0;
  const BOOL ok = WriteFile(file_, data, size, &written, nullptr);
  if (ok && written == size) {
    position_ += size;
    return sOk;
  }
  // A short write can succeed without setting a system error, so it gets a code of its own.
  const result_t failure = ok ? errInvalidSize : LastWriteError();
  if (written != 0) {
    // Take the part back so that the next piece starts where this one did.
    LONG high = static_cast<LONG>(position_ >> 32);
    // INVALID_SET_FILE_POINTER is also a valid low half of an offset, so only the last error tells
    // a failure from a real position.
    if (SetFilePointer(file_, static_cast<LONG>(position_ & 0xFFFFFFFFu), &high, FILE_BEGIN) !=
            INVALID_SET_FILE_POINTER ||
        GetLastError() == ERROR_SUCCESS) {
      SetEndOfFile(file_);
    }
  }
  // The same key stream again gives the caller its bytes back for a retry.
  keyPosition_ = keyBefore;
  Scramble(data, size);
  // The pass above moved the key position again; a retry has to start at the same key byte.
  keyPosition_ = keyBefore;
  return failure;
}

result_t TraceFileWriter::WriteLine(const TextRange& prefix, const TextRange& text, uint32* written) noexcept {
  if (written) *written = 0;
  if (!IsOpen()) return sFalse;
  // A range with a null begin counts as empty, so a line may lack its prefix, its text or both.
  const uint64 prefixSize = prefix.begin ? prefix.size() : 0;
  const uint64 textSize = text.begin ? text.size() : 0;
  // Each part is below 2^63, so the sum cannot wrap before the check.
  const uint64 total = prefixSize + textSize + 2;
  if (prefixSize > 0xFFFFFFFFu || textSize > 0xFFFFFFFFu || total > 0xFFFFFFFFu) return errOutOfMemory;
  try {
    // The buffer only grows and is reused by later lines; bytes past total are left from longer
    // lines and are not written.
    if (line_.size() < total) line_.resize(static_cast<std::size_t>(total));
  } catch (...) {
    return errOutOfMemory;
  }
  char* out = line_.data();
  if (prefixSize) std::memcpy(out, prefix.begin, static_cast<std::size_t>(prefixSize));
  if (textSize) std::memcpy(out + prefixSize, text.begin, static_cast<std::size_t>(textSize));
  out[total - 2] = '\r';
  out[total - 1] = '\n';
  const result_t result = Write(out, static_cast<uint32>(total));
  if (Succeeded(result) && written) *written = static_cast<uint32>(total);
  return result;
}

result_t TraceFileWriter::SeekToEnd() noexcept {
  if (!IsOpen()) return sFalse;
  LONG high = 0;
  const DWORD low = SetFilePointer(file_, 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return LastError();
  // The cast to DWORD keeps a negative LONG from spreading its sign into the upper bits.
  position_ = (static_cast<uint64>(static_cast<DWORD>(high)) << 32) | low;
  return sOk;
}

result_t TraceFileWriter::Flush() noexcept {
  if (!IsOpen()) return errInvalidState;
  return FlushFileBuffers(file_) ? sOk : LastError();
}

result_t TraceFileWriter::GetSize(uint64* size) noexcept {
  // A closed file is an error here and in Flush, whereas the writing calls answer sFalse.
  if (!IsOpen()) return errInvalidState;
  DWORD high = 0;
  const DWORD low = GetFileSize(file_, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return LastError();
  *size = (static_cast<uint64>(high) << 32) | low;
  return sOk;
}

// Resetting the handle makes a repeated call harmless, which Open relies on when it closes first.
void TraceFileWriter::Close() noexcept {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

}  // namespace tracer
}  // namespace omu
