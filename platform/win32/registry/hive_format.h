// The hive file format: one root key's tree as bytes, and the loader that
// turns untrusted bytes back into a tree.
//
// Layout (little-endian): "ZULHIVE1", u32 format version 1, u32 payload size,
// the payload, u32 FNV-1a checksum of the payload. The payload is the root key
// record: u32 name size, name bytes, u32 value count, values (u32 name size,
// name, u32 type, u32 data size, data), u32 subkey count, subkey records.
//
// The loader checks every size against the bytes that remain before it
// allocates anything, and refuses names that are too long, empty or contain a
// 0 byte (or, for keys, a backslash), duplicate names, values above
// kMaxValueBytes, trees deeper than kMaxKeyDepth and trailing bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "registry_tree.h"

namespace zulplatform {
namespace registry {

// Largest hive file the loader reads.
constexpr std::size_t kMaxHiveFileBytes = 256u << 20;

std::vector<unsigned char> SerializeHive(const Key& root);

// The tree of a hive image in *root, or false with the reason in *reason.
bool ParseHive(const unsigned char* data, std::size_t size, std::shared_ptr<Key>* root, std::string* reason);

}  // namespace registry
}  // namespace zulplatform
