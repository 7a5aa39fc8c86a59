// omu::detail::TraceStream: formats one trace statement into the buffer of its
// TraceRecord, without iostreams and without allocating.
//
// Insertions follow iostream conventions: std::hex/oct/dec, showbase, left/
// right/internal, std::setw (next insertion only) and std::setfill. Numbers are
// printed with lower-case digits; pointers as "0x" and lower-case hex whatever
// the base flags. The message is not zero-terminated; its size is `length`.
// When the buffer is full the stream asks the tracer to enlarge it (level
// kEnlargeLevel); a refusal drops what was written so far, and an insertion
// that finds no room is dropped. The destructor commits the message to the
// tracer, also when an exception unwinds the statement. Nothing here throws.
//
// The stream does not own the tracer: the record holds the reference.
#pragma once

#include <cstddef>
#include <iomanip>
#include <ios>
#include <iosfwd>
#include <string>

#include "omu/tracer.h"
#include "omu/trace/trace_record.h"
#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace detail {

class TraceStream {
 public:
  // The standard stream format bits.
  enum : uint32 {
    kSkipws = 0x1,
    kShowbase = 0x8,
    kLeft = 0x40,
    kRight = 0x80,
    kInternal = 0x100,
    kDec = 0x200,
    kOct = 0x400,
    kHex = 0x800,
    kScientific = 0x1000,
    kFixed = 0x2000,
    kAdjustField = 0x1c0,
    kBaseField = 0xe00,
  };
  static constexpr int kEnlargeLevel = 1000;

  explicit TraceStream(TraceRecord& record) noexcept;
  ~TraceStream();
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  // Room for n more bytes at the end of the message, or null (the caller drops
  // its piece).
  char* Reserve(uint32 n) noexcept;
  // The one output path of every insertion: prefix and text padded to `width`
  // by the adjustment flags; resets `width` to 0.
  void WritePadded(const char* prefix, uint32 prefixLength, const char* text, uint32 textLength) noexcept;
  void WriteUnsigned(uint32 value, uint32 base, const char* prefix, uint32 prefixLength) noexcept;
  void WriteUnsigned64(uint64 value, uint32 base, const char* prefix, uint32 prefixLength) noexcept;

  TraceStream& operator<<(const char* s) noexcept;
  TraceStream& operator<<(char c) noexcept;
  TraceStream& operator<<(const std::string& s) noexcept;
  TraceStream& operator<<(const types::string_t& s) noexcept;
  TraceStream& operator<<(int value) noexcept;
  TraceStream& operator<<(unsigned int value) noexcept;
  TraceStream& operator<<(long value) noexcept;
  TraceStream& operator<<(unsigned long value) noexcept;
  TraceStream& operator<<(long long value) noexcept;
  TraceStream& operator<<(unsigned long long value) noexcept;
  TraceStream& operator<<(const void* p) noexcept;
  TraceStream& operator<<(std::nullptr_t) noexcept { return *this << static_cast<const void*>(nullptr); }
  TraceStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept;
  // std::endl, std::flush and the like: ignored.
  TraceStream& operator<<(std::ostream& (*)(std::ostream&)) noexcept { return *this; }
  TraceStream& operator<<(decltype(std::setw(0)) manipulator) noexcept;
  TraceStream& operator<<(decltype(std::setfill('x')) manipulator) noexcept;
  TraceStream& operator<<(decltype(std::setprecision(0)) manipulator) noexcept;
  // UTF-16 text would print as an address: convert it to narrow text first.
  TraceStream& operator<<(const char16_t*) = delete;
  // Floating-point numbers have no insertion.
  TraceStream& operator<<(double) = delete;

  ITracer* tracer;
  char* buffer;
  uint32 capacity;
  uint32 length;
  uint32 flags;
  uint32 precision;
  uint32 width;
  char fill;

 private:
  uint32 Base() const noexcept;
  void WriteFill(uint32 count) noexcept;
  void WriteBytes(const char* p, uint32 n) noexcept;
  template <class Signed, class Unsigned>
  void WriteSigned(Signed value) noexcept;
};

}  // namespace detail
}  // namespace omu
