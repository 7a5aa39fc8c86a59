/*
 * Formats trace messages straight into a buffer obtained from a tracer, following the iostream
 * conventions for base, width, fill and adjustment. Each inserted value is turned into bytes and
 * passed to WritePadded, which adds the padding and sends the pieces through Reserve, where the
 * buffer grows. The destructor commits what has been written. Without a buffer the capacity is 0,
 * so the same calls run and write nothing.
 */
#include "omu/trace/trace_stream.h"

#include <algorithm>
#include <cstring>

#include "omu/result_codes.h"

// std::setw, std::setfill and std::setprecision are read through the members of
// the standard library's manipulator types, as no stream object is involved.
#ifndef __GLIBCXX__
#error "TraceStream reads the iomanip manipulators of libstdc++"
#endif

namespace omu {
namespace detail {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr uint32 kMaxDigits = 64;  // a 64-bit value in base 2

// Caps instead of wrapping: a plain cast would turn a length of 0x100000001 into 1.
uint32 Clamp32(std::size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32>(n); }

// Writes the digits of value in base from the end of the array backwards and
// returns the first digit.
char* FormatDigits(uint64 value, uint32 base, char* end) {
  char* p = end;
  // The body runs once even for 0, which therefore prints as one digit.
  do {
    *--p = kDigits[value % base];
    value /= base;
  } while (value != 0);
  return p;
}

}  // namespace

TraceStream::TraceStream(TraceRecord& record) noexcept
    : tracer(record.tracer()),
      buffer(record.buffer()),
      capacity(record.buffer() ? TraceRecord::kInitialSize : 0),
      length(0),
      flags(kSkipws | kDec),
      precision(6),
      width(0),
      fill(' ') {}

TraceStream::~TraceStream() {
  if (!tracer || !buffer) return;
  try {
    tracer->CommitMessage(buffer, length);
  } catch (...) {
    // A tracer must not throw here; nothing may leave a destructor.
  }
}

// Claims n bytes at the end of the text and returns where to write them, or null when the piece
// must be dropped. The pointer holds only until the next call, because growing may replace buffer.
char* TraceStream::Reserve(uint32 n) noexcept {
  const uint64 needed = uint64(length) + n;
  if (needed > UINT32_MAX) return nullptr;
  if (needed > capacity && buffer && tracer) {
    // At least doubling keeps enlargements few: with capacity 100 and length 90, 20 more bytes
    // need 110 and ask for 200. The sums are 64-bit so that they cannot wrap.
    const uint32 size = static_cast<uint32>(std::max<uint64>(needed, std::min<uint64>(uint64(capacity) * 2, UINT32_MAX)));
    result_t r;
    try {
      r = tracer->GetMessageBuffer(kEnlargeLevel, &buffer, size);
    } catch (...) {
      r = errUnexpected;
    }
    if (r == sOk) {
      capacity = size;
    } else {
      // The text so far is given up. A later write starts from the beginning, and asks the tracer
      // again if buffer is still set.
      capacity = 0;
      length = 0;
    }
  }
  if (needed > capacity) return nullptr;
  char* at = buffer + length;
  length = static_cast<uint32>(needed);
  return at;
}

void TraceStream::WriteBytes(const char* p, uint32 n) noexcept {
  // The prefix may be null with length 0, and memcpy must not be given a null pointer.
  if (n == 0) return;
  if (char* at = Reserve(n)) std::memcpy(at, p, n);
}

void TraceStream::WriteFill(uint32 count) noexcept {
  if (count == 0) return;
  if (char* at = Reserve(count)) std::memset(at, static_cast<unsigned char>(fill), count);
}

// Puts the padding in one of three places. Width 8, fill '0', prefix "0x" and text "ff" leave 4 to
// fill: kInternal gives 0x0000ff, kLeft gives 0xff0000 and the default gives 00000xff.
void TraceStream::WritePadded(const char* prefix, uint32 prefixLength, const char* text,
                              uint32 textLength) noexcept {
  const uint64 content = uint64(prefixLength) + textLength;
  const uint32 pad = width > content ? static_cast<uint32>(width - content) : 0;
  const uint32 adjust = flags & kAdjustField;
  const uint32 leading = adjust != kLeft && adjust != kInternal ? pad : 0;
  const uint32 internal = adjust == kInternal ? pad : 0;
  const uint32 trailing = adjust == kLeft ? pad : 0;
  WriteFill(leading);
  WriteBytes(prefix, prefixLength);
  WriteFill(internal);
  WriteBytes(text, textLength);
  WriteFill(trailing);
  // A width applies to one insertion, as in iostreams; fill and flags stay.
  width = 0;
}

void TraceStream::WriteUnsigned(uint32 value, uint32 base, const char* prefix, uint32 prefixLength) noexcept {
  WriteUnsigned64(value, base, prefix, prefixLength);
}

void TraceStream::WriteUnsigned64(uint64 value, uint32 base, const char* prefix, uint32 prefixLength) noexcept {
  // kDigits holds 16 digits, and base 0 or 1 would make FormatDigits divide by zero or run past
  // the array.
  base = std::min<uint32>(base, 16);
  if (base < 2) base = 10;
  if (prefixLength == 0 && (flags & kShowbase)) {
    prefix = "0x";
    prefixLength = base == 16 ? 2 : (base == 8 ? 1 : 0);
  }
  char digits[kMaxDigits];
  char* end = digits + kMaxDigits;
  const char* first = FormatDigits(value, base, end);
  WritePadded(prefix, prefixLength, first, static_cast<uint32>(end - first));
}

uint32 TraceStream::Base() const noexcept {
  switch (flags & kBaseField) {
    case kOct:
      return 8;
    case kHex:
      return 16;
    default:
      return 10;
  }
}

template <class Signed, class Unsigned>
void TraceStream::WriteSigned(Signed value) noexcept {
  const uint32 base = Base();
  if (base == 10 && value < 0) {
    // Subtracting in the unsigned type avoids overflow for the lowest value: an int of -2147483648
    // gives 2147483648. Passing the sign as the prefix lets kInternal pad between it and the
    // digits.
    WriteUnsigned64(Unsigned(0) - static_cast<Unsigned>(value), 10, "-", 1);
  } else {
    // The cast goes through the matching unsigned type first, so an int of -1 in base 16 prints 8
    // digits, ffffffff, and not 16.
    WriteUnsigned64(static_cast<Unsigned>(value), base, nullptr, 0);
  }
}

TraceStream& TraceStream::operator<<(const char* s) noexcept {
  if (!s) s = "(null)";
  WritePadded(nullptr, 0, s, Clamp32(std::strlen(s)));
  return *this;
}

TraceStream& TraceStream::operator<<(char c) noexcept {
  WritePadded(nullptr, 0, &c, 1);
  return *this;
}

TraceStream& TraceStream::operator<<(const std::string& s) noexcept {
  WritePadded(nullptr, 0, s.data(), Clamp32(s.size()));
  return *this;
}

TraceStream& TraceStream::operator<<(const types::string_t& s) noexcept {
  WritePadded(nullptr, 0, s.data(), Clamp32(s.size()));
  return *this;
}

TraceStream& TraceStream::operator<<(int value) noexcept {
  WriteSigned<int, uint32>(value);
  return *this;
}

TraceStream& TraceStream::operator<<(unsigned int value) noexcept {
  WriteUnsigned(value, Base(), nullptr, 0);
  return *this;
}

TraceStream& TraceStream::operator<<(long value) noexcept {
  WriteSigned<long, uint64>(value);
  return *this;
}

TraceStream& TraceStream::operator<<(unsigned long value) noexcept {
  WriteUnsigned64(value, Base(), nullptr, 0);
  return *this;
}

TraceStream& TraceStream::operator<<(long long value) noexcept {
  WriteSigned<long long, uint64>(value);
  return *this;
}

TraceStream& TraceStream::operator<<(unsigned long long value) noexcept {
  WriteUnsigned64(value, Base(), nullptr, 0);
  return *this;
}

// Ignores the base flags: an address is printed in base 16 after 0x, though width and fill still
// apply.
TraceStream& TraceStream::operator<<(const void* p) noexcept {
  char digits[kMaxDigits];
  char* end = digits + kMaxDigits;
  const char* first = FormatDigits(reinterpret_cast<std::uintptr_t>(p), 16, end);
  WritePadded("0x", 2, first, static_cast<uint32>(end - first));
  return *this;
}

TraceStream& TraceStream::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept {
  struct FlagChange {
    std::ios_base& (*manipulator)(std::ios_base&);
    uint32 clear;
    uint32 set;
  };
  static const FlagChange kChanges[] = {
      {&std::hex, 0x600, kHex},         {&std::oct, 0xa00, kOct},
      {&std::dec, 0xc00, kDec},         {&std::showbase, 0, kShowbase},
      {&std::left, 0x180, kLeft},       {&std::right, 0x140, kRight},
      {&std::internal, 0xc0, kInternal}, {&std::fixed, kScientific, kFixed},
      {&std::scientific, kFixed, kScientific},
  };
  // Manipulators are recognised by address; one that is not in the table changes nothing.
  for (const FlagChange& change : kChanges) {
    if (change.manipulator == manipulator) {
      flags = (flags & ~change.clear) | change.set;
      break;
    }
  }
  return *this;
}

TraceStream& TraceStream::operator<<(decltype(std::setw(0)) manipulator) noexcept {
  width = manipulator._M_n > 0 ? static_cast<uint32>(manipulator._M_n) : 0;
  return *this;
}

TraceStream& TraceStream::operator<<(decltype(std::setfill('x')) manipulator) noexcept {
  fill = manipulator._M_c;
  return *this;
}

TraceStream& TraceStream::operator<<(decltype(std::setprecision(0)) manipulator) noexcept {
  precision = manipulator._M_n > 0 ? static_cast<uint32>(manipulator._M_n) : 0;
  return *this;
}

}  // namespace detail
}  // namespace omu
