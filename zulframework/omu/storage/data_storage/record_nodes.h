// Helpers of the data storage over any storage implementation: keys and node
// names, reading node names under both name protocols, and removing a
// record's node with everything below it.
#pragma once

#include "omu/serialization/storage/istorage.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace data_storage {

// The UTF-8 node name of a UTF-16 key (each unit on its own). 0x80000046 for a
// null pointer with units or a 0 unit in the key.
result_t NodeNameOfKey(const char16_t* key, uint32 length, types::string_t* name);

// The UTF-16 key of a node name.
types::u16string_t KeyOfNodeName(const types::string_t& name);

// How reading a name failed.
enum class NameFailure { kNone, kNoName, kRead };

// The name of child node index of storage: a size query first; when the
// storage answers none, a buffer of 256 characters. kNoName when neither gives
// a size or name, kRead (with the storage's code) when reading the name failed.
result_t ReadChildName(IStorage* storage, uint32 index, types::string_t* name, NameFailure* failure);

// The node's own name, by the same two protocols.
result_t ReadOwnName(IStorage* node, types::string_t* name);

// Removes the child node name of parent; when the storage refuses because the
// node has children of its own, they are removed first and the removal is
// tried once more.
result_t RemoveNodeTree(IStorage* parent, const char* name);

}  // namespace data_storage
}  // namespace omu
