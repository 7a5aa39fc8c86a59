// The node and value caches of the values-free adapter.
#include <algorithm>
#include <cstring>

#include "omu/storage/xml/values_free_storage_adapter.h"

namespace omu {

ValuesFreeStorageAdapter::ChildCache::ChildCache(IAllocator* allocator)
    : m_ordered(Allocator<Child>(allocator)), m_byName(Allocator<uint32>(allocator)) {}

// Dropping the valid mark makes UseCache consider a rebuild at the next lookup.
void ValuesFreeStorageAdapter::ChildCache::Clear() noexcept {
  m_ordered.clear();
  m_byName.clear();
  m_valid = false;
}

// Expects document order and leaves m_byName alone, so Find needs a Seal after the last Add.
void ValuesFreeStorageAdapter::ChildCache::Add(Child child) { m_ordered.push_back(std::move(child)); }

// Sorts indices, not the children, so m_ordered keeps document order. Names b, a, b give the
// indices 1, 0, 2, and Find("b") returns child 0.
void ValuesFreeStorageAdapter::ChildCache::Seal() {
  m_byName.resize(m_ordered.size());
  for (uint32 i = 0; i < m_byName.size(); ++i) m_byName[i] = i;
  // Stable: among equal names the first in document order is found first.
  std::stable_sort(m_byName.begin(), m_byName.end(),
                   [this](uint32 a, uint32 b) { return m_ordered[a].name < m_ordered[b].name; });
  m_valid = true;
}

// The pointer goes into m_ordered and holds only until the cache is changed.
const ValuesFreeStorageAdapter::Child* ValuesFreeStorageAdapter::ChildCache::Find(const char* name) const {
  const types::string_t key(name);
  const uint32* found = std::lower_bound(m_byName.begin(), m_byName.end(), key,
                                         [this](uint32 i, const types::string_t& k) { return m_ordered[i].name < k; });
  if (found == m_byName.end() || m_ordered[*found].name != key) return nullptr;
  return &m_ordered[*found];
}

}  // namespace omu
