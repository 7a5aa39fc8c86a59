// The fixed output area of a line prefix: an output cursor over a caller's
// buffer that always keeps a zero byte at the cursor.
//
// A piece of n bytes (and each run of padding) is written only when more than
// n bytes of room remain; otherwise the piece is refused and the expansion
// that asked for it stops ("Not enough space"). Single pattern bytes are
// written only while more than 2 bytes remain and are otherwise skipped.
#pragma once

#include <cstring>

#include "omu/types.h"

namespace omu {
namespace tracer {

class PrefixArea {
 public:
  // REQUIRES: size >= 1.
  PrefixArea(char* buffer, std::size_t size) noexcept : begin_(buffer), current_(buffer), end_(buffer + size) {
    *current_ = 0;
  }

  const char* begin() const noexcept { return begin_; }
  const char* current() const noexcept { return current_; }

  // A pattern byte: skipped (true all the same) when 2 bytes or less remain.
  void PutByte(char c) noexcept {
    if (Room() > 2) {
      *current_++ = c;
      *current_ = 0;
    }
  }

  // A whole piece, or false when it does not fit.
  bool Put(const char* p, std::size_t n) noexcept {
    if (Room() <= n) return false;
    std::memcpy(current_, p, n);
    current_ += n;
    *current_ = 0;
    return true;
  }

  bool PutFill(char c, std::size_t n) noexcept {
    if (Room() <= n) return false;
    std::memset(current_, c, n);
    current_ += n;
    *current_ = 0;
    return true;
  }

  // value in radix (2-36), right-aligned and zero-filled to width.
  bool PutNumber(uint64 value, uint32 radix, uint32 width) noexcept {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char digits[64];
    std::size_t n = 0;
    do {
      digits[sizeof(digits) - 1 - n++] = kDigits[value % radix];
      value /= radix;
    } while (value != 0);
    if (width > n && !PutFill('0', width - n)) return false;
    return Put(digits + sizeof(digits) - n, n);
  }

 private:
  std::size_t Room() const noexcept { return static_cast<std::size_t>(end_ - current_); }

  char* begin_;
  char* current_;
  char* end_;
};

}  // namespace tracer
}  // namespace omu
