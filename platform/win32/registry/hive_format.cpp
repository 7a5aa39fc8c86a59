/*
 * Converts a key tree to the bytes of a hive image and back. SerializeHive writes the header with
 * a provisional size, lets PutKey append the tree recursively, then fills in the size and appends
 * the checksum. ParseHive checks the header, the exact size and the checksum before a Reader
 * rebuilds the tree through the recursive KeyRecord. The caller's root is replaced only after the
 * last check, so a failed parse leaves it alone. PutKey and KeyRecord must agree on the field
 * order.
 */
#include "hive_format.h"

#include <cstdint>
#include <cstring>

namespace zulplatform {
namespace registry {
namespace {

constexpr char kMagic[8] = {'Z', 'U', 'L', 'H', 'I', 'V', 'E', '1'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kHeaderBytes = sizeof(kMagic) + 4 + 4;
constexpr std::size_t kChecksumBytes = 4;
// Smallest encodings, for the count checks: a value with an empty name and no
// data; a key with a one-byte name, no values and no subkeys.
constexpr std::size_t kMinValueBytes = 4 + 4 + 4;
constexpr std::size_t kMinKeyBytes = 4 + 1 + 4 + 4;
// Bytes per character at most, for the name size checks.
constexpr std::size_t kMaxUtf8Bytes = 4;

// The xor comes before the multiplication, which wraps modulo 2^32. Changing the order or either
// constant would make existing files fail the checksum.
std::uint32_t Fnv1a(const unsigned char* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 16777619u;
  }
  return hash;
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutBytes(std::vector<unsigned char>& out, const void* data, std::size_t size) {
  PutU32(out, static_cast<std::uint32_t>(size));
  const auto* p = static_cast<const unsigned char*>(data);
  out.insert(out.end(), p, p + size);
}

void PutKey(std::vector<unsigned char>& out, const Key& key) {
  PutBytes(out, key.name.data(), key.name.size());
  PutU32(out, static_cast<std::uint32_t>(key.values.size()));
  for (const Value& value : key.values) {
    PutBytes(out, value.name.data(), value.name.size());
    PutU32(out, value.type);
    PutBytes(out, value.data.data(), value.data.size());
  }
  PutU32(out, static_cast<std::uint32_t>(key.subkeys.size()));
  for (const auto& subkey : key.subkeys) PutKey(out, *subkey);
}

std::uint32_t GetU32(const unsigned char* p) {
  // The casts matter: without them p[3] would be promoted to a signed int, and shifting it by 24
  // could reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : p_(data), end_(data + size) {}

  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }

  bool U32(std::uint32_t* v) {
    if (Remaining() < 4) return Fail("truncated");
    *v = GetU32(p_);
    p_ += 4;
    return true;
  }

  // A size-prefixed name of at most maxChars characters, without 0 bytes.
  bool Name(std::size_t maxChars, std::string* name) {
    std::uint32_t size = 0;
    if (!U32(&size)) return false;
    // A coarse byte limit comes first, so an absurd size is refused before anything is copied. The
    // exact limit in characters is checked once the name is in the string.
    if (size > maxChars * kMaxUtf8Bytes) return Fail("name too long");
    if (size > Remaining()) return Fail("truncated");
    if (std::memchr(p_, 0, size)) return Fail("name with a 0 byte");
    name->assign(reinterpret_cast<const char*>(p_), size);
    p_ += size;
    if (NameChars(*name) > maxChars) return Fail("name too long");
    return true;
  }

  bool Data(std::vector<unsigned char>* data) {
    std::uint32_t size = 0;
    if (!U32(&size)) return false;
    if (size > kMaxValueBytes) return Fail("value too large");
    if (size > Remaining()) return Fail("truncated");
    data->assign(p_, p_ + size);
    p_ += size;
    return true;
  }

  // Reads one key and, by recursion, everything below it. The depth check bounds the recursion and
  // with it the stack use. The root is depth 0 and is the one key that may have an empty name or a
  // backslash in it. After a failure the key is half filled and has to be dropped.
  bool KeyRecord(Key* key, std::size_t depth) {
    if (depth > kMaxKeyDepth) return Fail("tree too deep");
    if (!Name(kMaxKeyNameChars, &key->name)) return false;
    if (depth > 0 && (key->name.empty() || key->name.find('\\') != std::string::npos))
      return Fail("bad key name");
    std::uint32_t count = 0;
    if (!U32(&count)) return false;
    // Dividing avoids the overflow that count * kMinValueBytes could cause. With 120 bytes left at
    // most 10 values of 12 bytes fit, so the reserve below stays in proportion to the file.
    if (count > Remaining() / kMinValueBytes) return Fail("value count beyond the file");
    key->values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      Value value;
      if (!Name(kMaxValueNameChars, &value.name) || !U32(&value.type) || !Data(&value.data)) return false;
      // Tested before the push_back, or the value would find itself.
      if (key->FindValue(value.name)) return Fail("duplicate value name");
      key->values.push_back(std::move(value));
    }
    if (!U32(&count)) return false;
    if (count > Remaining() / kMinKeyBytes) return Fail("subkey count beyond the file");
    for (std::uint32_t i = 0; i < count; ++i) {
      auto child = std::make_shared<Key>();
      if (!KeyRecord(child.get(), depth + 1)) return false;
      // The child's name is known only after its record is read, so the duplicate test has to
      // follow the recursion.
      if (key->FindSubkey(child->name)) return Fail("duplicate key name");
      key->AdoptSubkey(std::move(child));
    }
    return true;
  }

  const char* reason() const { return reason_; }

 private:
  bool Fail(const char* reason) {
    reason_ = reason;
    return false;
  }

  const unsigned char* p_;
  const unsigned char* const end_;
  // Points to string literals, so the text stays valid after the reader is gone.
  const char* reason_ = "";
};

}  // namespace

std::vector<unsigned char> SerializeHive(const Key& root) {
  std::vector<unsigned char> out(kMagic, kMagic + sizeof(kMagic));
  PutU32(out, kFormatVersion);
  // Holds the place of the payload size, which is not known until the tree is written.
  PutU32(out, 0);
  PutKey(out, root);
  const std::size_t payload = out.size() - kHeaderBytes;
  const std::uint32_t size = static_cast<std::uint32_t>(payload);
  // Overwrites header bytes 12 to 15, the last four of its 16.
  for (int i = 0; i < 4; ++i) out[kHeaderBytes - 4 + i] = static_cast<unsigned char>(size >> (8 * i));
  PutU32(out, Fnv1a(out.data() + kHeaderBytes, payload));
  return out;
}

bool ParseHive(const unsigned char* data, std::size_t size, std::shared_ptr<Key>* root, std::string* reason) {
  auto fail = [reason](const char* why) {
    *reason = why;
    return false;
  };
  if (size > kMaxHiveFileBytes) return fail("file too large");
  // Also guarantees that the fixed header reads and the subtraction below stay within size.
  if (size < kHeaderBytes + kChecksumBytes) return fail("truncated");
  if (std::memcmp(data, kMagic, sizeof(kMagic)) != 0) return fail("not a hive file");
  if (GetU32(data + sizeof(kMagic)) != kFormatVersion) return fail("unknown format version");
  const std::size_t payload = GetU32(data + sizeof(kMagic) + 4);
  // An exact match is required: a 120-byte file must declare 120 - 16 - 4 = 100. This also places
  // the checksum read at body + payload on the last four bytes.
  if (payload != size - kHeaderBytes - kChecksumBytes) return fail("size does not match the file");
  const unsigned char* body = data + kHeaderBytes;
  if (Fnv1a(body, payload) != GetU32(body + payload)) return fail("checksum mismatch");
  Reader reader(body, payload);
  auto tree = std::make_shared<Key>();
  if (!reader.KeyRecord(tree.get(), 0)) return fail(reader.reason());
  // A well-formed root record may end before the payload does; the rest is refused rather than
  // dropped silently.
  if (reader.Remaining() != 0) return fail("trailing bytes");
  *root = std::move(tree);
  return true;
}

}  // namespace registry
}  // namespace zulplatform
