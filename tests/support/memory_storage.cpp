/*
 * Gives out small counted objects that each point at a shared Node, where the names, values and
 * children live. Opening the same node twice gives two objects over one Node, so a change made
 * through one is seen through the other. Two kinds of ownership meet here: Release counts the
 * users of one object, while shared_ptr keeps the Node alive as long as a parent or an open object
 * holds it. Lookups by name are linear and take the first match.
 */
#include "support/memory_storage.h"

#include <cstring>

#include "omu/result_codes.h"
#include "omu/serialization/storage/name_buffer.h"
#include "omu/serialization/storage/value_store.h"

namespace test_support {

using omu::result_t;
using omu::uint32;
using omu::types::variant_t;

omu::objptr_t<MemoryStorage> MemoryStorage::CreateRoot(const char* name) {
  auto node = std::make_shared<Node>();
  node->name = name ? name : "";
  omu::objptr_t<MemoryStorage> root;
  // The new object already starts with a count of 1, and Attach takes that one over; adding
  // another would keep the object from ever being deleted.
  root.Attach(new MemoryStorage(std::move(node)));
  return root;
}

uint32 MemoryStorage::AddRef() { return ++m_refs; }

uint32 MemoryStorage::Release() {
  // The count is kept in a local because m_refs is gone once the object has deleted itself.
  const uint32 count = --m_refs;
  if (count == 0) delete this;
  return count;
}

result_t MemoryStorage::QueryInterface(uint32 iid, void** out) {
  if (!out) return omu::errInvalidArgument;
  // Interface id 0 is accepted as well and gets the same IStorage pointer.
  if (iid != 0 && iid != OMU_UUID_OF(omu::IStorage)) {
    *out = nullptr;
    return omu::errNoInterface;
  }
  AddRef();
  *out = static_cast<omu::IStorage*>(this);
  return omu::sOk;
}

// The count of 1 that the new object starts with belongs to the caller, who must Release it.
// Callers of Open check out first, since it is written without a test.
result_t MemoryStorage::Open(const std::shared_ptr<Node>& node, omu::IStorage** out) {
  *out = new MemoryStorage(node);
  return omu::sOk;
}

result_t MemoryStorage::AppendNode(const char* name, omu::IStorage** node) {
  if (!name || !node) return omu::errInvalidArgument;
  auto child = std::make_shared<Node>();
  child->name = name;
  // Parent and opened object share this Node, so values set through the returned storage appear in
  // the tree at once.
  m_node->children.push_back(child);
  return Open(child, node);
}

result_t MemoryStorage::RemoveNode(const char* name) {
  if (!name) return omu::errInvalidArgument;
  auto& children = m_node->children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    if ((*it)->name == name) {
      // This drops only the parent's hold. A storage already open on the child goes on working
      // with the detached Node. The loop must end here, as erase invalidates the iterator.
      children.erase(it);
      return omu::sOk;
    }
  }
  return omu::errPathNotFound;
}

result_t MemoryStorage::GetNode(uint32 index, omu::IStorage** node) {
  if (!node) return omu::errInvalidArgument;
  // An index is a place in the current order, so it shifts after a removal: with children a, b, c,
  // removing a makes b index 0.
  if (index >= m_node->children.size()) return omu::errPathNotFound;
  return Open(m_node->children[index], node);
}

result_t MemoryStorage::GetNode(const char* name, omu::IStorage** node) {
  if (!name || !node) return omu::errInvalidArgument;
  for (const auto& child : m_node->children)
    if (child->name == name) return Open(child, node);
  return omu::errPathNotFound;
}

result_t MemoryStorage::GetName(char* buffer, uint32* size) {
  return omu::storage::CopyNameSizeQuery(m_node->name.data(), m_node->name.size(), buffer, size);
}

result_t MemoryStorage::GetNodesCount(uint32* count) {
  if (!count) return omu::errInvalidArgument;
  *count = static_cast<uint32>(m_node->children.size());
  return omu::sOk;
}

result_t MemoryStorage::GetNodeName(uint32 index, char* buffer, uint32* size) {
  if (index >= m_node->children.size()) return omu::errPathNotFound;
  const std::string& name = m_node->children[index]->name;
  return omu::storage::CopyNameSizeQuery(name.data(), name.size(), buffer, size);
}

result_t MemoryStorage::GetValuesCount(uint32* count) {
  if (!count) return omu::errInvalidArgument;
  *count = static_cast<uint32>(m_node->values.size());
  return omu::sOk;
}

result_t MemoryStorage::GetValueName(uint32 index, char* buffer, uint32* size) {
  if (index >= m_node->values.size()) return omu::errFileNotFound;
  const std::string& name = m_node->values[index].first;
  return omu::storage::CopyNameSizeQuery(name.data(), name.size(), buffer, size);
}

result_t MemoryStorage::SetValue(const char* name, const variant_t* value, omu::storage_option_t) {
  if (!name || !value) return omu::errInvalidArgument;
  // A byte range points into the caller's memory: keep a copy of its bytes.
  variant_t held;
  const result_t copied = value->base_tag() == omu::types::vtByteRange
                              ? omu::storage::ConvertValue(*value, omu::types::vtByteVector, &held)
                              : omu::storage::StoreReadValue(&held, *value);
  // The copy is made before the node is touched, so a value that can't be converted leaves the
  // earlier one in place.
  if (omu::Failed(copied)) return copied;
  // Replacing keeps the entry's place: with values a and b, setting a again leaves it at index 0,
  // while a new name goes to the end.
  for (auto& entry : m_node->values) {
    if (entry.first == name) {
      entry.second = std::move(held);
      return omu::sOk;
    }
  }
  m_node->values.emplace_back(name, std::move(held));
  return omu::sOk;
}

result_t MemoryStorage::Read(const variant_t& stored, variant_t* value) const {
  // The caller's variant is input as well as output, because the tag it holds on entry selects the
  // conversion.
  return omu::storage::StoreReadValue(value, stored);
}

result_t MemoryStorage::GetValue(uint32 index, variant_t* value, omu::storage_option_t) {
  if (!value) return omu::errInvalidArgument;
  if (index >= m_node->values.size()) return omu::errFileNotFound;
  return Read(m_node->values[index].second, value);
}

result_t MemoryStorage::GetValue(const char* name, variant_t* value, omu::storage_option_t) {
  if (!name || !value) return omu::errInvalidArgument;
  for (const auto& entry : m_node->values)
    if (entry.first == name) return Read(entry.second, value);
  return omu::errFileNotFound;
}

result_t MemoryStorage::Flush() { return omu::sOk; }

std::vector<std::string> MemoryStorage::ChildNames() const {
  std::vector<std::string> names;
  for (const auto& child : m_node->children) names.push_back(child->name);
  return names;
}

std::vector<std::string> MemoryStorage::ValueNames() const {
  std::vector<std::string> names;
  for (const auto& entry : m_node->values) names.push_back(entry.first);
  return names;
}

// The pointer leads into the node's vector. A later SetValue that appends may move the entries, so
// it must not be kept across one.
const variant_t* MemoryStorage::FindValue(const std::string& name) const {
  for (const auto& entry : m_node->values)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

// Returns the concrete type, unlike GetNode, so that a test can go on to call the inspection
// methods on the child.
omu::objptr_t<MemoryStorage> MemoryStorage::Child(const std::string& name) const {
  omu::objptr_t<MemoryStorage> child;
  for (const auto& node : m_node->children) {
    if (node->name == name) {
      child.Attach(new MemoryStorage(node));
      break;
    }
  }
  return child;
}

}  // namespace test_support
