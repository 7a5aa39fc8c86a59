// The encoding of one tagged value in the binary stream format. Reference tags
// (0x4000 + t) are encoded as t.
//
//   2 bool             1 byte (0 or 1); read: not 0 is true
//   3, 7               1 byte
//   4, 8               u16, little-endian
//   5, 9               varint of the 32-bit pattern
//   6, 10, 12          varint of the 64-bit pattern
//   11 double          varint of the IEEE-754 64-bit pattern
//   14 narrow string   varint byte count n, n bytes; stream mode: n + 1 and a
//                      terminating 0 (an empty string is count 0 in both)
//   15 UTF-16 string   varint unit count n, each unit as a varint (1 to 3 bytes);
//                      stream mode: (n + 1) * 2 and n + 1 units with a terminating 0
//   16 byte range      varint length n, n bytes; read: the target range must have
//                      exactly n bytes (0x8000004b otherwise)
//   0x1007 byte vector varint length n, n bytes
//   13, 17, others     nothing
//
// Reading checks every count against the bytes left before allocating: a length
// above them, a malformed varint or a UTF-16 unit running past three bytes or the
// data gives 0x8000004b; a fixed-size value cut by the end gives 0x80000062.
// Reading into a held tag replaces the value with one of the tag read; reading
// into a reference tag stores through the reference.
#pragma once

#include <cstring>

#include "omu/serialization/binary/binary_input.h"
#include "omu/serialization/binary/binary_output.h"
#include "omu/types/variant.h"

namespace services {
namespace binary {

omu::result_t EncodeValue(BinaryOutput& out, const omu::types::variant_t& value, bool streamMode);
omu::result_t DecodeValue(BinaryInput& in, omu::types::variant_t* value, bool streamMode);

namespace detail {

template <class T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <class T>
void StoreTo(void* p, const T& value) {
  std::memcpy(p, &value, sizeof(T));
}

// The little-endian u32 at p, in one load.
inline omu::uint32 LoadU32LE(const omu::uint8* p) {
  omu::uint32 value = Load<omu::uint32>(p);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap32(value);
#endif
  return value;
}

// A length that must not exceed the bytes left.
inline omu::result_t DecodeLength(BinaryInput& in, omu::uint32* length) {
  const omu::result_t result = in.ReadVarint32(length);
  if (omu::Failed(result)) return result;
  return *length > in.Remaining() ? omu::errUnspecified : omu::sOk;
}

// Copies n bytes; short runs (the usual texts) as two overlapping loads and
// stores each, without a call. REQUIRES: the runs do not overlap.
inline void CopyBytes(void* to, const omu::uint8* from, omu::uint32 n) {
  char* out = static_cast<char*>(to);
  if (n > 32) {
    std::memcpy(out, from, n);
  } else if (n >= 16) {
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(out, head, 16);
    std::memcpy(out + n - 16, tail, 16);
  } else if (n >= 8) {
    const omu::uint64 head = Load<omu::uint64>(from), tail = Load<omu::uint64>(from + n - 8);
    StoreTo(out, head);
    StoreTo(out + n - 8, tail);
  } else if (n >= 4) {
    const omu::uint32 head = Load<omu::uint32>(from), tail = Load<omu::uint32>(from + n - 4);
    StoreTo(out, head);
    StoreTo(out + n - 4, tail);
  } else if (n > 0) {
    out[0] = static_cast<char>(from[0]);
    out[n / 2] = static_cast<char>(from[n / 2]);
    out[n - 1] = static_cast<char>(from[n - 1]);
  }
}

// Replaces target's text with n bytes of the input. The input never lies
// within the record being read, so the text is copied without the string's
// own overlap check.
inline void StoreText(omu::types::string_t* target, const omu::uint8* text, omu::uint32 n) {
  target->resize_extra_at(n);
  CopyBytes(target->data(), text, n);
}

inline omu::result_t DecodeString(BinaryInput& in, omu::types::string_t* target, bool streamMode) {
  omu::uint32 count = 0;
  const omu::result_t result = DecodeLength(in, &count);
  if (omu::Failed(result)) return result;
  StoreText(target, in.Current(), streamMode && count > 0 ? count - 1 : count);
  return in.Skip(count);
}

// EncodeRaw and DecodeRaw for the other tags of no fixed size (texts, byte
// runs) and the tags without data.
omu::result_t EncodeSized(BinaryOutput& out, omu::uint32 tag, const void* value, bool streamMode);
omu::result_t DecodeSized(BinaryInput& in, omu::uint32 tag, void* value, bool streamMode);

}  // namespace detail

// The same for a value of tag `tag` in memory (a bool of tag 2 is one byte, 0
// or 1; for tag 16, value is the byte_range_t naming the bytes).
inline omu::result_t EncodeRaw(BinaryOutput& out, omu::uint32 tag, const void* value, bool streamMode) {
  namespace vt = omu::types;
  using detail::Load;
  switch (tag) {
    case vt::vtBool:
      return out.WriteByte(Load<omu::uint8>(value) != 0 ? 1 : 0);
    case vt::vtInt8:
    case vt::vtUInt8:
      return out.WriteByte(Load<omu::uint8>(value));
    case vt::vtInt16:
    case vt::vtUInt16:
      return out.WriteU16(Load<omu::uint16>(value));
    case vt::vtInt32:
    case vt::vtUInt32:
      return out.WriteVarint(Load<omu::uint32>(value));
    case vt::vtInt64:
    case vt::vtUInt64:
    case vt::vtDateTime:
    case vt::vtDouble:
      return out.WriteVarint(Load<omu::uint64>(value));
    default:
      return detail::EncodeSized(out, tag, value, streamMode);
  }
}

[[gnu::always_inline]] inline omu::result_t DecodeRaw(BinaryInput& in, omu::uint32 tag, void* value, bool streamMode) {
  namespace vt = omu::types;
  using detail::StoreTo;
  omu::result_t result;
  switch (tag) {
    case vt::vtBool:
    case vt::vtInt8:
    case vt::vtUInt8: {
      omu::uint8 byte = 0;
      result = in.ReadByte(&byte);
      // A bool byte is stored as 0 or 1, whatever the stream holds.
      if (omu::Succeeded(result)) StoreTo<omu::uint8>(value, tag == vt::vtBool ? (byte != 0 ? 1 : 0) : byte);
      return result;
    }
    case vt::vtInt16:
    case vt::vtUInt16: {
      omu::uint16 word = 0;
      result = in.ReadU16(&word);
      if (omu::Succeeded(result)) StoreTo(value, word);
      return result;
    }
    case vt::vtInt32:
    case vt::vtUInt32: {
      omu::uint32 number = 0;
      result = in.ReadVarint32(&number);
      if (omu::Succeeded(result)) StoreTo(value, number);
      return result;
    }
    case vt::vtInt64:
    case vt::vtUInt64:
    case vt::vtDateTime:
    case vt::vtDouble: {
      omu::uint64 number = 0;
      result = in.ReadVarint64(&number);
      if (omu::Succeeded(result)) StoreTo(value, number);
      return result;
    }
    case vt::vtString:
      return detail::DecodeString(in, static_cast<omu::types::string_t*>(value), streamMode);
    default:
      return detail::DecodeSized(in, tag, value, streamMode);
  }
}

// The same for count values of one tag laid out every `stride` bytes from
// first (the elements of a vector); *failed receives the index of the element
// that failed.
omu::result_t EncodeRawArray(BinaryOutput& out, omu::uint32 tag, const void* first, omu::uint32 count,
                             omu::uint32 stride, bool streamMode, omu::uint32* failed);
omu::result_t DecodeRawArray(BinaryInput& in, omu::uint32 tag, void* first, omu::uint32 count, omu::uint32 stride,
                             bool streamMode, omu::uint32* failed);

}  // namespace binary
}  // namespace services
