#include "omu/serialization/binary/binary_value_codec.h"

#include <cstring>

#include "omu/serialization/binary/varint.h"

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

template <class T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// Stores a decoded value: through the reference, or as the new held value.
template <class T>
void Store(variant_t* target, const T& value) {
  if (target->is_ref()) {
    std::memcpy(target->value_ptr(), &value, sizeof(T));
  } else {
    target->assign(value);
  }
}

result_t EncodeBytes(BinaryOutput& out, const uint8* bytes, uint64 count) {
  result_t result = out.WriteVarint(count);
  if (Failed(result)) return result;
  return count ? out.Write(bytes, static_cast<uint32>(count)) : sOk;
}

result_t EncodeString(BinaryOutput& out, const string_t& text, bool streamMode) {
  const uint64 size = text.size();
  if (!streamMode || size == 0) return EncodeBytes(out, reinterpret_cast<const uint8*>(text.data()), size);
  result_t result = EncodeBytes(out, reinterpret_cast<const uint8*>(text.data()), size + 1);
  return result;
}

result_t EncodeU16String(BinaryOutput& out, const u16string_t& text, bool streamMode) {
  const uint64 size = text.size();
  const bool terminated = streamMode && size != 0;
  result_t result = out.WriteVarint(terminated ? (size + 1) * 2 : size);
  // The data() of a string always has its terminator, which stream mode writes too.
  const uint64 units = terminated ? size + 1 : size;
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

result_t DecodeLength(BinaryInput& in, uint32* length) {
  result_t result = in.ReadVarint32(length);
  if (Failed(result)) return result;
  return *length > in.Remaining() ? omu::errUnspecified : sOk;
}

result_t DecodeString(BinaryInput& in, variant_t* target, bool streamMode) {
  uint32 count = 0;
  result_t result = DecodeLength(in, &count);
  if (Failed(result)) return result;
  const uint32 textSize = streamMode && count > 0 ? count - 1 : count;
  const char* text = reinterpret_cast<const char*>(in.Current());
  if (target->is_ref()) {
    target->as<string_t>().assign(text, textSize);
  } else {
    target->assign(string_t(text, textSize));
  }
  return in.Skip(count);
}

// One UTF-16 unit: a varint of at most three bytes.
result_t DecodeUnit(BinaryInput& in, char16_t* unit) {
  uint32 value = 0;
  for (int i = 0; i < 3; ++i) {
    uint8 byte = 0;
    if (Failed(in.ReadByte(&byte))) return omu::errUnspecified;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      *unit = static_cast<char16_t>(value);
      return sOk;
    }
  }
  return omu::errUnspecified;
}

result_t DecodeU16String(BinaryInput& in, variant_t* target, bool streamMode) {
  uint32 count = 0;
  result_t result = in.ReadVarint32(&count);
  if (Failed(result)) return result;
  // Stream mode counts bytes of a terminated text: count / 2 units, the last the terminator.
  const uint32 units = streamMode ? count / 2 : count;
  if (units > in.Remaining()) return omu::errUnspecified;
  u16string_t text;
  text.resize(units);
  for (uint32 i = 0; i < units; ++i) {
    result = DecodeUnit(in, &text[i]);
    if (Failed(result)) return result;
  }
  if (streamMode && units > 0) text.resize(units - 1);
  if (target->is_ref()) {
    target->as<u16string_t>().swap(text);
  } else {
    target->assign(text);
  }
  return sOk;
}

result_t DecodeByteVector(BinaryInput& in, variant_t* target) {
  uint32 count = 0;
  result_t result = DecodeLength(in, &count);
  if (Failed(result)) return result;
  const uint8* bytes = in.Current();
  if (target->is_ref()) {
    target->as<byte_vector_t>().assign(bytes, bytes + count);
  } else {
    byte_vector_t copy;
    copy.assign(bytes, bytes + count);
    target->assign(copy);
  }
  return in.Skip(count);
}

// A fixed byte array: the stored length must be the array's.
result_t DecodeByteRange(BinaryInput& in, variant_t* target) {
  uint32 count = 0;
  result_t result = in.ReadVarint32(&count);
  if (Failed(result)) return result;
  const byte_range_t& range = target->as<byte_range_t>();
  if (count != static_cast<uint64>(range.end - range.begin)) return omu::errUnspecified;
  return in.ReadBytes(const_cast<uint8*>(range.begin), count);
}

}  // namespace

result_t EncodeValue(BinaryOutput& out, const variant_t& value, bool streamMode) {
  const void* p = value.value_ptr();
  switch (value.base_tag()) {
    case vt::vtBool:
      return out.WriteByte(Load<uint8>(p) != 0 ? 1 : 0);
    case vt::vtInt8:
    case vt::vtUInt8:
      return out.WriteByte(Load<uint8>(p));
    case vt::vtInt16:
    case vt::vtUInt16:
      return out.WriteU16(Load<uint16>(p));
    case vt::vtInt32:
    case vt::vtUInt32:
      return out.WriteVarint(Load<uint32>(p));
    case vt::vtInt64:
    case vt::vtUInt64:
    case vt::vtDateTime:
    case vt::vtDouble:
      return out.WriteVarint(Load<uint64>(p));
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

result_t DecodeValue(BinaryInput& in, variant_t* value, bool streamMode) {
  result_t result = sOk;
  switch (value->base_tag()) {
    case vt::vtBool: {
      uint8 byte = 0;
      result = in.ReadByte(&byte);
      if (!Failed(result)) Store(value, static_cast<bool>(byte != 0));
      return result;
    }
    case vt::vtInt8:
    case vt::vtUInt8: {
      uint8 byte = 0;
      result = in.ReadByte(&byte);
      if (Failed(result)) return result;
      if (value->base_tag() == vt::vtInt8)
        Store(value, static_cast<omu::int8>(byte));
      else
        Store(value, byte);
      return result;
    }
    case vt::vtInt16:
    case vt::vtUInt16: {
      uint16 word = 0;
      result = in.ReadU16(&word);
      if (Failed(result)) return result;
      if (value->base_tag() == vt::vtInt16)
        Store(value, static_cast<omu::int16>(word));
      else
        Store(value, word);
      return result;
    }
    case vt::vtInt32:
    case vt::vtUInt32: {
      uint32 number = 0;
      result = in.ReadVarint32(&number);
      if (Failed(result)) return result;
      if (value->base_tag() == vt::vtInt32)
        Store(value, static_cast<omu::int32>(number));
      else
        Store(value, number);
      return result;
    }
    case vt::vtInt64:
    case vt::vtUInt64:
    case vt::vtDateTime:
    case vt::vtDouble: {
      uint64 number = 0;
      result = in.ReadVarint64(&number);
      if (Failed(result)) return result;
      switch (value->base_tag()) {
        case vt::vtInt64: Store(value, static_cast<omu::int64>(number)); break;
        case vt::vtUInt64: Store(value, number); break;
        case vt::vtDouble: Store(value, Load<double>(&number)); break;
        default:
          if (value->is_ref())
            Store(value, number);
          else
            value->assign_datetime(number);
          break;
      }
      return result;
    }
    case vt::vtString:
      return DecodeString(in, value, streamMode);
    case vt::vtU16String:
      return DecodeU16String(in, value, streamMode);
    case vt::vtByteRange:
      return DecodeByteRange(in, value);
    case vt::vtByteVector:
      return DecodeByteVector(in, value);
    default:
      return sOk;
  }
}

}  // namespace binary
}  // namespace services
