#include "binary_value_codec.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "omu/serialization/binary/internal/varint.h"

namespace services {
namespace binary {

using omu::Failed;
using omu::result_t;
using omu::sOk;
using omu::uint16;
using omu::uint32;
using omu::uint64;
using omu::uint8;
using omu::types::byte_range_t;
using omu::types::byte_vector_t;
using omu::types::string_t;
using omu::types::u16string_t;
using omu::types::variant_t;
namespace vt = omu::types;

namespace {

result_t EncodeBytes(BinaryOutput& out, const uint8* bytes, uint64 count) {
  if (uint8* const room = out.Room(count + kMaxVarint64Bytes)) {
    const uint32 length = EncodeVarint(count, room);
    if (count) std::memcpy(room + length, bytes, count);
    out.Commit(length + static_cast<uint32>(count));
    return sOk;
  }
  result_t result = out.WriteVarint(count);
  if (Failed(result)) return result;
  return count ? out.Write(bytes, static_cast<uint32>(count)) : sOk;
}

result_t EncodeString(BinaryOutput& out, const string_t& text, bool streamMode) {
  const uint64 size = text.size();
  // Stream mode also writes the terminator, which data() always has.
  const uint64 count = streamMode && size != 0 ? size + 1 : size;
  return EncodeBytes(out, reinterpret_cast<const uint8*>(text.data()), count);
}

result_t EncodeU16String(BinaryOutput& out, const u16string_t& text, bool streamMode) {
  const uint64 size = text.size();
  const bool terminated = streamMode && size != 0;
  const uint64 units = terminated ? size + 1 : size;
  const uint64 header = terminated ? units * 2 : size;
  // A text that fits even with every unit at its longest goes straight into the buffer.
  if (uint8* const room = out.Room(units * 3 + kMaxVarint64Bytes)) {
    uint8* at = room + EncodeVarint(header, room);
    for (uint64 i = 0; i < units; ++i) at += EncodeVarint(static_cast<uint16>(text.data()[i]), at);
    out.Commit(static_cast<uint32>(at - room));
    return sOk;
  }
  result_t result = out.WriteVarint(header);
  uint8 chunk[256];
  uint32 used = 0;
  for (uint64 i = 0; i < units && !Failed(result); ++i) {
    used += EncodeVarint(static_cast<uint16>(text.data()[i]), chunk + used);
    if (used > sizeof(chunk) - 3) {
      result = out.Write(chunk, used);
      used = 0;
    }
  }
  if (!Failed(result) && used) result = out.Write(chunk, used);
  return result;
}

constexpr uint32 kWidenedBlock = 8;

// Widens kWidenedBlock bytes into as many UTF-16 units when none has bit 7 set
// (each a one-byte unit); false, writing nothing, otherwise.
inline bool WidenAscii(const uint8* p, char16_t* out) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(bytes) != 0) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
  if (detail::Load<uint64>(p) & 0x8080808080808080ull) return false;
  for (uint32 k = 0; k < kWidenedBlock; ++k) out[k] = p[k];
#endif
  return true;
}

// Units of at most three varint bytes each, read straight from the input.
result_t DecodeU16String(BinaryInput& in, u16string_t* target, bool streamMode) {
  uint32 count = 0;
  result_t result = in.ReadVarint32(&count);
  if (Failed(result)) return result;
  // Stream mode counts the bytes of a terminated text: count / 2 units, the last the terminator.
  const uint32 units = streamMode ? count / 2 : count;
  if (units > in.Remaining()) return omu::errUnspecified;
  const uint8* p = in.Current();
  const uint8* const end = p + in.Remaining();
  // Filled in place; a failure leaves the units read so far.
  target->resize_extra_at(units);
  char16_t* out = target->data();
  for (uint32 i = 0; i < units; ++i) {
    // Runs of one-byte units, the common case, are widened a block at a time.
    while (units - i >= kWidenedBlock && end - p >= kWidenedBlock && WidenAscii(p, out + i)) {
      p += kWidenedBlock;
      i += kWidenedBlock;
    }
    if (i == units) break;
    // One-byte units need none of the assembly below.
    if (p != end && *p < 0x80) {
      out[i] = *p++;
      continue;
    }
    uint32 value = 0;
    int length = 0;
    for (;;) {
      if (p == end || length == 3) return omu::errUnspecified;
      const uint8 byte = *p++;
      ++length;
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    out[i] = static_cast<char16_t>(value);
  }
  in.Skip(static_cast<uint32>(p - in.Current()));
  if (streamMode && units > 0) target->resize(units - 1);
  return sOk;
}

result_t DecodeByteVector(BinaryInput& in, byte_vector_t* target) {
  uint32 count = 0;
  result_t result = detail::DecodeLength(in, &count);
  if (Failed(result)) return result;
  const uint8* bytes = in.Current();
  target->assign(bytes, bytes + count);
  return in.Skip(count);
}

// A fixed byte array: the stored length must be the array's.
result_t DecodeByteRange(BinaryInput& in, const byte_range_t& range) {
  uint32 count = 0;
  result_t result = in.ReadVarint32(&count);
  if (Failed(result)) return result;
  if (count != static_cast<uint64>(range.end - range.begin)) return omu::errUnspecified;
  return in.ReadBytes(const_cast<uint8*>(range.begin), count);
}

}  // namespace

namespace detail {

result_t EncodeSized(BinaryOutput& out, uint32 tag, const void* p, bool streamMode) {
  switch (tag) {
    case vt::vtString:
      return EncodeString(out, *static_cast<const string_t*>(p), streamMode);
    case vt::vtU16String:
      return EncodeU16String(out, *static_cast<const u16string_t*>(p), streamMode);
    case vt::vtByteRange: {
      const byte_range_t& range = *static_cast<const byte_range_t*>(p);
      return EncodeBytes(out, range.begin, static_cast<uint64>(range.end - range.begin));
    }
    case vt::vtByteVector: {
      const byte_vector_t& bytes = *static_cast<const byte_vector_t*>(p);
      return EncodeBytes(out, bytes.data(), bytes.size());
    }
    default:
      return sOk;
  }
}

result_t DecodeSized(BinaryInput& in, uint32 tag, void* p, bool streamMode) {
  switch (tag) {
    case vt::vtU16String:
      return DecodeU16String(in, static_cast<u16string_t*>(p), streamMode);
    case vt::vtByteRange:
      return DecodeByteRange(in, *static_cast<const byte_range_t*>(p));
    case vt::vtByteVector:
      return DecodeByteVector(in, static_cast<byte_vector_t*>(p));
    default:
      return sOk;
  }
}

}  // namespace detail

namespace {

bool IsVarint32(uint32 tag) { return tag == vt::vtUInt32 || tag == vt::vtInt32; }

}  // namespace

result_t EncodeRawArray(BinaryOutput& out, uint32 tag, const void* first, uint32 count, uint32 stride,
                        bool streamMode, uint32* failed) {
  const uint8* element = static_cast<const uint8*>(first);
  // 32-bit numbers that fit the buffer even at their longest go straight into it.
  if (IsVarint32(tag)) {
    if (uint8* const room = out.Room(uint64{count} * kMaxVarint32Bytes)) {
      uint8* at = room;
      for (uint32 i = 0; i < count; ++i, element += stride) at += EncodeVarint(detail::Load<uint32>(element), at);
      out.Commit(static_cast<uint32>(at - room));
      return sOk;
    }
  }
  for (uint32 i = 0; i < count; ++i, element += stride) {
    const result_t result = EncodeRaw(out, tag, element, streamMode);
    if (Failed(result)) {
      *failed = i;
      return result;
    }
  }
  return sOk;
}

result_t DecodeRawArray(BinaryInput& in, uint32 tag, void* first, uint32 count, uint32 stride, bool streamMode,
                        uint32* failed) {
  uint8* element = static_cast<uint8*>(first);
  // 32-bit numbers whose longest forms all lie within the data are read without
  // bounds checks; a malformed one stops the read where it starts.
  if (IsVarint32(tag) && uint64{count} * kMaxVarint32Bytes <= in.Remaining()) {
    const uint8* const start = in.Current();
    const uint8* at = start;
    result_t result = sOk;
    for (uint32 i = 0; i < count; ++i, element += stride) {
      // Numbers of up to three bytes, the common ones, from one load of four
      // bytes: at least five lie ahead of each number, as the ones before it
      // took at most five each.
      const uint32 word = detail::LoadU32LE(at);
      uint32 number = 0;
      if (!(word & 0x80)) {
        number = word & 0x7F;
        at += 1;
      } else if (!(word & 0x8000)) {
        number = ((word & 0x7F) << 7) | ((word >> 8) & 0x7F);
        at += 2;
      } else if (!(word & 0x800000)) {
        number = ((word & 0x7F) << 14) | ((word & 0x7F00) >> 1) | ((word >> 16) & 0x7F);
        at += 3;
      } else {
        const uint32 length = DecodeVarint32(at, &number);
        if (!length) {
          *failed = i;
          result = omu::errUnspecified;
          break;
        }
        at += length;
      }
      detail::StoreTo(element, number);
    }
    in.Skip(static_cast<uint32>(at - start));
    return result;
  }
  for (uint32 i = 0; i < count; ++i, element += stride) {
    const result_t result = DecodeRaw(in, tag, element, streamMode);
    if (Failed(result)) {
      *failed = i;
      return result;
    }
  }
  return sOk;
}

result_t EncodeValue(BinaryOutput& out, const variant_t& value, bool streamMode) {
  return EncodeRaw(out, value.base_tag(), value.value_ptr(), streamMode);
}

result_t DecodeValue(BinaryInput& in, variant_t* value, bool streamMode) {
  const uint32 tag = value->base_tag();
  // A reference, or a held range naming the bytes to fill, is read in place;
  // any other held value is replaced by one of its tag.
  if (value->is_ref() || tag == vt::vtByteRange) return DecodeRaw(in, tag, value->value_ptr(), streamMode);
  value->set_default(tag);
  if (value->empty()) return sOk;
  return DecodeRaw(in, tag, value->value_ptr(), streamMode);
}

}  // namespace binary
}  // namespace services
