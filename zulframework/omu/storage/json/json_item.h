// The layout of one item of a JSON list or hash, as it lies in its container's
// memory (json_model.h): 8-aligned, never moved while it is in its container.
//
//   offset 0   IJsonValue* value: the slot
//   offset 8   uint32 state: flags and the length of the inline text
//   offset 12  hash items: the key's length (uint16; 0xFFFF: a uint32 follows),
//              then the key's bytes
//   then       with kHasText: the inline text and a terminating zero
//
// The item is padded to a multiple of 8. A scalar read from a document keeps
// its text inline (kTextIsValue, value null) and becomes a JsonScalar in the
// slot only when someone asks for the slot; the inline bytes stay in place
// then, so that the item keeps its size.
#pragma once

#include <cstring>

#include "omu/storage/json/json_model.h"

namespace services {
namespace json_detail {

constexpr omu::uint32 kItemHeader = 12;
constexpr omu::uint32 kTextLengthMask = 0x0FFFFFFFu;
constexpr omu::uint32 kHasText = 1u << 28;      // the item carries an inline text area
constexpr omu::uint32 kTextIsValue = 1u << 29;  // ... which is the item's value
constexpr omu::uint32 kQuoted = 1u << 30;       // ... written quoted
constexpr omu::uint32 kRemoved = 1u << 31;      // unlinked: skipped, kept for its holders
constexpr omu::uint32 kMaxInlineText = kTextLengthMask;
constexpr omu::uint32 kLongKey = 0xFFFF;

inline std::size_t RoundUp8(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

inline char* Bytes(JsonItem* item) { return reinterpret_cast<char*>(item); }
inline const char* Bytes(const JsonItem* item) { return reinterpret_cast<const char*>(item); }

// The bytes the key takes after the header (its length field included).
inline std::size_t KeyFieldBytes(std::size_t keyLength) {
  return (keyLength < kLongKey ? 2 : 6) + keyLength;
}

inline std::size_t ItemBytes(bool keyed, std::size_t keyLength, bool hasText, std::size_t textLength) {
  return RoundUp8(kItemHeader + (keyed ? KeyFieldBytes(keyLength) : 0) + (hasText ? textLength + 1 : 0));
}

inline std::size_t KeyLength(const JsonItem* item) {
  omu::uint16 shortLength;
  std::memcpy(&shortLength, Bytes(item) + kItemHeader, 2);
  if (shortLength != kLongKey) return shortLength;
  omu::uint32 longLength;
  std::memcpy(&longLength, Bytes(item) + kItemHeader + 2, 4);
  return longLength;
}

inline JsonRange KeyOf(const JsonItem* item) {
  const std::size_t length = KeyLength(item);
  const char* key = Bytes(item) + kItemHeader + (length < kLongKey ? 2 : 6);
  return JsonRange{key, key + length};
}

// Writes the length field of a key at field; returns the bytes it takes.
// REQUIRES: length fits 32 bits.
inline std::size_t WriteKeyLength(char* field, std::size_t length) {
  if (length < kLongKey) {
    const omu::uint16 shortLength = static_cast<omu::uint16>(length);
    std::memcpy(field, &shortLength, 2);
    return 2;
  }
  const omu::uint16 mark = kLongKey;
  const omu::uint32 longLength = static_cast<omu::uint32>(length);
  std::memcpy(field, &mark, 2);
  std::memcpy(field + 2, &longLength, 4);
  return 6;
}

// Writes the key's length field and bytes after the header.
inline void WriteKey(JsonItem* item, JsonRange key) {
  const std::size_t length = static_cast<std::size_t>(key.end - key.begin);
  char* p = Bytes(item) + kItemHeader;
  p += WriteKeyLength(p, length);
  if (length) std::memcpy(p, key.begin, length);
}

inline std::size_t TextOffset(const JsonItem* item, bool keyed) {
  return kItemHeader + (keyed ? KeyFieldBytes(KeyLength(item)) : 0);
}

inline std::size_t SizeOf(const JsonItem* item, bool keyed) {
  const bool hasText = (item->state & kHasText) != 0;
  return RoundUp8(TextOffset(item, keyed) + (hasText ? (item->state & kTextLengthMask) + 1 : 0));
}

inline bool IsRemoved(const JsonItem* item) { return (item->state & kRemoved) != 0; }
inline bool TextIsValue(const JsonItem* item) { return (item->state & kTextIsValue) != 0; }

// The inline text (REQUIRES: kHasText).
inline JsonRange InlineText(const JsonItem* item, bool keyed) {
  const char* text = Bytes(item) + TextOffset(item, keyed);
  return JsonRange{text, text + (item->state & kTextLengthMask)};
}

// A list or a hash in the slot (not an inline text, not a scalar, not null).
inline bool HoldsContainer(const JsonItem* item) {
  return !TextIsValue(item) && item->value && !item->value->IsScalar();
}

}  // namespace json_detail
}  // namespace services
