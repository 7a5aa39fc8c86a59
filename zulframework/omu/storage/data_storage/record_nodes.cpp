/*
 * Converts between record keys and node names, reads node names of unknown length and removes
 * whole node trees, working only through the storage interface. Both name readers share one
 * routine that differs only in the call it is given, and the tree removal uses the child name
 * reader to find what to delete next. Output names are replaced only on success.
 */
#include "record_nodes.h"

#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/text/conversions.h"

namespace omu {
namespace data_storage {
namespace {

constexpr uint32 kFixedNameBuffer = 256;

// Reads a name by a size query, then a fixed buffer; read(buffer, size).
template <class Read>
result_t ReadName(Read&& read, types::string_t* name, NameFailure* failure) {
  uint32 size = 0;
  if (Succeeded(read(nullptr, &size)) && size > 0) {
    types::string_t text;
    text.resize(size);
    uint32 capacity = size;
    const result_t result = read(text.data(), &capacity);
    if (Failed(result)) {
      *failure = NameFailure::kRead;
      return result;
    }
    // The reported size may include the terminator: for "root" a size of 5 is cut to 4.
    text.resize(::strnlen(text.data(), size));
    name->swap(text);
    return sOk;
  }
  char buffer[kFixedNameBuffer];
  uint32 capacity = sizeof(buffer);
  const result_t result = read(buffer, &capacity);
  if (Failed(result)) {
    *failure = NameFailure::kNoName;
    return result;
  }
  name->assign(buffer, ::strnlen(buffer, sizeof(buffer)));
  return sOk;
}

}  // namespace

result_t NodeNameOfKey(const char16_t* key, uint32 length, types::string_t* name) {
  if (!key && length) return errInvalidArgument;
  for (uint32 i = 0; i < length; ++i)
    if (key[i] == 0) return errInvalidArgument;
  types::string_t text;
  // A UTF-16 unit encoded on its own takes at most 3 UTF-8 bytes, so 4 units reserve 12; the
  // second resize cuts to the bytes written.
  text.resize(static_cast<std::size_t>(length) * 3);
  text.resize(text::Utf16ToUtf8(key, length, text.data()));
  name->swap(text);
  return sOk;
}

types::u16string_t KeyOfNodeName(const types::string_t& name) {
  types::u16string_t key;
  // UTF-8 never decodes to more UTF-16 units than it has bytes, so the name's size is enough.
  key.resize(name.size());
  key.resize(text::Utf8ToUtf16(name.data(), name.size(), key.data()));
  return key;
}

result_t ReadChildName(IStorage* storage, uint32 index, types::string_t* name, NameFailure* failure) {
  *failure = NameFailure::kNone;
  return ReadName([&](char* buffer, uint32* size) { return storage->GetNodeName(index, buffer, size); }, name,
                  failure);
}

result_t ReadOwnName(IStorage* node, types::string_t* name) {
  NameFailure failure = NameFailure::kNone;
  return ReadName([&](char* buffer, uint32* size) { return node->GetName(buffer, size); }, name, &failure);
}

result_t RemoveNodeTree(IStorage* parent, const char* name) {
  const result_t first = parent->RemoveNode(name);
  if (Succeeded(first)) return first;
  objptr_t<IStorage> node;
  uint32 count = 0;
  // With no children to clear, the first refusal had another cause, so its code is returned.
  if (Failed(parent->GetNode(name, node.Ref())) || Failed(node->GetNodesCount(&count)) || count == 0) return first;
  for (uint32 i = 0; i < count; ++i) {
    types::string_t child;
    NameFailure failure = NameFailure::kNone;
    result_t result = ReadChildName(node.Get(), 0, &child, &failure);
    if (Failed(result)) return result;
    result = RemoveNodeTree(node.Get(), child.c_str());
    if (Failed(result)) return result;
  }
  // Gives up the reference to the node before its parent is asked again to remove it.
  node = nullptr;
  return parent->RemoveNode(name);
}

}  // namespace data_storage
}  // namespace omu
