/*
 * Holds a JSON document in memory as a tree of scalars, lists and hashes. A container keeps its
 * children in reference-counted item blocks and owns their values: dropping an item destroys its
 * value at once and marks it removed, while the block lives on until the last reference to it
 * goes. A holder of an item can therefore see that its place in the tree is gone. Objects free
 * their own blocks, so each first saves the allocator that its destructor would let go of. Lists
 * name their items by position and hashes by key.
 */
#include "omu/storage/json/json_model.h"

#include <cstring>
#include <new>
#include <utility>

#include "omu/types/allocator_adapter.h"
#include "win32/heap.h"

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;

namespace {

// Pairs the raw block with the constructor by hand: if the constructor throws, the block is freed
// before the exception goes on.
template <class T, class... Args>
T* NewValue(omu::IAllocator* allocator, Args&&... args) {
  void* block = omu::detail::AllocateBytes(allocator, sizeof(T));
  try {
    return ::new (block) T(allocator, std::forward<Args>(args)...);
  } catch (...) {
    omu::detail::FreeBytes(allocator, block);
    throw;
  }
}

// Frees the block of a value whose destructor has run.
void FreeValue(const omu::objptr_t<omu::IAllocator>& allocator, void* block) noexcept {
  omu::detail::FreeBytes(allocator.Get(), block);
}

// A list position: a non-empty run of decimal digits; 0x80000046 otherwise
// (also when it does not fit 32 bits).
result_t ParsePosition(JsonRange name, uint32* position) {
  if (!name.begin || name.begin == name.end) return omu::errInvalidArgument;
  omu::uint64 value = 0;
  for (const char* p = name.begin; p != name.end; ++p) {
    if (*p < '0' || *p > '9') return omu::errInvalidArgument;
    value = value * 10 + static_cast<uint32>(*p - '0');
    // Checking after each digit keeps the 64-bit value far from overflow. 4294967295 passes and
    // 4294967296 does not; leading zeros are accepted, so 007 is position 7.
    if (value > 0xFFFFFFFFu) return omu::errInvalidArgument;
  }
  *position = static_cast<uint32>(value);
  return omu::sOk;
}

// Compares bytes, so case matters and a zero byte inside a key counts like any other.
bool SameKey(const string_t& key, JsonRange name) {
  const std::size_t length = static_cast<std::size_t>(name.end - name.begin);
  return key.size() == length && (length == 0 || std::memcmp(key.data(), name.begin, length) == 0);
}

// An item that has no value yet is not a container, so Count and ItemAt treat it as a value.
bool IsContainer(const IJsonValue* value) { return value && !value->IsScalar(); }

}  // namespace

// Null becomes an empty range with a non-null begin, which JsonHash takes as an empty key; a null
// begin it refuses.
JsonRange MakeJsonRange(const char* text) noexcept {
  if (!text) return JsonRange{"", ""};
  return JsonRange{text, text + std::strlen(text)};
}

void JsonItemAddRef(JsonItem* item) noexcept { ++item->refs; }

void JsonItemRelease(JsonItem* item) noexcept {
  if (--item->refs != 0) return;
  // Moved out first, because the block has to be freed after the item's destructor has run.
  omu::objptr_t<omu::IAllocator> allocator = std::move(item->allocator);
  item->~JsonItem();
  FreeValue(allocator, item);
}

JsonScalar::JsonScalar(omu::IAllocator* allocator, bool quoted, bool embedded)
    : m_text(omu::Allocator<char>(allocator)), m_quoted(quoted), m_embedded(embedded) {}

void JsonScalar::Destroy() noexcept {
  // An embedded scalar lies in its item's scalarRoom, so only the destructor runs and the memory
  // goes with the item.
  if (m_embedded) {
    this->~JsonScalar();
    return;
  }
  // The text carries the allocator the block came from; it has to be fetched before the destructor
  // ends the text.
  omu::objptr_t<omu::IAllocator> allocator(m_text.get_allocator().GetAllocator());
  this->~JsonScalar();
  FreeValue(allocator, this);
}

result_t JsonScalar::Add(JsonRange, IJsonValue*** slot) {
  if (slot) *slot = nullptr;
  return omu::errNotSupported;
}

result_t JsonScalar::Remove(JsonRange) { return omu::errNotSupported; }

result_t JsonScalar::Find(JsonRange, IJsonValue*** slot) {
  if (slot) *slot = nullptr;
  return omu::errNotSupported;
}

result_t JsonScalar::Count(uint32* count, bool) {
  if (count) *count = 0;
  return omu::errNotSupported;
}

result_t JsonScalar::GetAt(uint32, bool, string_t* nameBuffer, JsonRange* name, IJsonValue*** slot) {
  if (!nameBuffer || !name || !slot) return omu::errInvalidArgument;
  *name = JsonRange{nullptr, nullptr};
  *slot = nullptr;
  return omu::errNotSupported;
}

JsonContainer::JsonContainer(omu::IAllocator* allocator) : m_allocator(allocator) {}

JsonContainer::~JsonContainer() {
  // Items held elsewhere outlive the container, so each is discarded, which empties it and marks
  // it removed.
  for (uint32 i = 0; i < m_size; ++i) Discard(m_items[i]);
  omu::detail::FreeBytes(m_allocator.Get(), m_items);
}

void JsonContainer::Destroy() noexcept {
  omu::objptr_t<omu::IAllocator> allocator = m_allocator;
  this->~JsonContainer();
  FreeValue(allocator, this);
}

JsonItem* JsonContainer::NewItem() {
  void* block = omu::detail::AllocateBytes(m_allocator.Get(), sizeof(JsonItem));
  return ::new (block) JsonItem(m_allocator.Get());
}

// Builds the scalar inside the item's block, which saves an allocation. The item must not have a
// value yet, since an old one would be replaced without being destroyed.
JsonScalar* JsonContainer::MakeItemScalar(JsonItem* item, bool quoted) {
  JsonScalar* scalar = ::new (item->scalarRoom) JsonScalar(m_allocator.Get(), quoted, true);
  item->value = scalar;
  return scalar;
}

// Takes over the caller's reference to the item, even on failure: the item is released before
// bad_alloc is thrown. The array grows 4, 8, 16 and so on, and stays as it was if growing fails.
void JsonContainer::Append(JsonItem* item) {
  if (m_size == m_capacity) {
    const uint32 capacity = m_capacity ? m_capacity * 2 : 4;
    void* grown = nullptr;
    // The first test catches a doubling that wraps round. The second bounds the byte count:
    // 0x3FFFFFFF pointers of 4 bytes take 0xFFFFFFFC bytes, which still fits 32 bits.
    if (capacity > m_capacity && capacity <= 0x3FFFFFFFu) {
      const uint32 bytes = capacity * static_cast<uint32>(sizeof(JsonItem*));
      omu::IAllocator* allocator = m_allocator.Get();
      grown = allocator ? allocator->Realloc(m_items, bytes) : HeapReAlloc(GetProcessHeap(), 0, m_items, bytes);
      // HeapReAlloc does not allocate anew for a null block, so the first array comes from
      // HeapAlloc.
      if (!m_items && !allocator && !grown) grown = HeapAlloc(GetProcessHeap(), 0, bytes);
    }
    if (!grown) {
      JsonItemRelease(item);
      throw std::bad_alloc();
    }
    m_items = static_cast<JsonItem**>(grown);
    m_capacity = capacity;
  }
  m_items[m_size++] = item;
}

// Takes the item out of the array before its value is destroyed. Later positions move down by one:
// removing position 1 of 4 shifts two pointers.
void JsonContainer::RemoveAt(uint32 position) noexcept {
  JsonItem* item = m_items[position];
  std::memmove(m_items + position, m_items + position + 1, (m_size - position - 1) * sizeof(JsonItem*));
  --m_size;
  Discard(item);
}

void JsonContainer::Discard(JsonItem* item) noexcept {
  if (item->value) item->value->Destroy();
  // Storage nodes may still hold this item; the null value and the removed mark are what they see
  // from now on.
  item->value = nullptr;
  item->removed = true;
  JsonItemRelease(item);
}

result_t JsonContainer::Count(uint32* count, bool containers) {
  if (!count) return omu::errInvalidArgument;
  uint32 n = 0;
  for (uint32 i = 0; i < m_size; ++i)
    if (IsContainer(m_items[i]->value) == containers) ++n;
  *count = n;
  return omu::sOk;
}

// The index counts only items of the kind asked for: in {"a":1,"b":{},"c":2}, value 1 is c and
// container 0 is b.
result_t JsonContainer::ItemAt(uint32 index, bool containers, string_t* nameBuffer, JsonRange* name,
                               JsonItem** item) {
  if (!nameBuffer || !name || !item) return omu::errInvalidArgument;
  uint32 seen = 0;
  for (uint32 i = 0; i < m_size; ++i) {
    if (IsContainer(m_items[i]->value) != containers) continue;
    if (seen++ == index) {
      *name = ItemName(*m_items[i], index, nameBuffer);
      *item = m_items[i];
      return omu::sOk;
    }
  }
  *name = JsonRange{nullptr, nullptr};
  *item = nullptr;
  return omu::errNotFound;
}

result_t JsonContainer::GetAt(uint32 index, bool containers, string_t* nameBuffer, JsonRange* name,
                              IJsonValue*** slot) {
  if (!slot) return omu::errInvalidArgument;
  // Stays null when ItemAt fails, so the slot is then null too. A slot points into the item's
  // block and must not be used after that block is gone.
  JsonItem* item = nullptr;
  const result_t result = ItemAt(index, containers, nameBuffer, name, &item);
  *slot = item ? &item->value : nullptr;
  return result;
}

result_t JsonContainer::Add(JsonRange name, IJsonValue*** slot) {
  if (!slot) return omu::errInvalidArgument;
  JsonItem* item = nullptr;
  const result_t result = AddItem(name, &item);
  *slot = item ? &item->value : nullptr;
  return result;
}

result_t JsonContainer::Find(JsonRange name, IJsonValue*** slot) {
  if (!slot) return omu::errInvalidArgument;
  JsonItem* item = nullptr;
  const result_t result = FindItem(name, &item);
  *slot = item ? &item->value : nullptr;
  return result;
}

result_t JsonContainer::Remove(JsonRange) { return omu::errNotSupported; }

result_t JsonList::AddItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  uint32 position = 0;
  // A list grows only at its end: with 2 items, the name 2 is accepted while 1 and 3 are refused.
  if (ParsePosition(name, &position) != omu::sOk || position != Size()) return omu::errInvalidArgument;
  *item = AppendItem();
  return omu::sOk;
}

JsonItem* JsonList::AppendItem() {
  JsonItem* added = NewItem();
  Append(added);
  return added;
}

result_t JsonList::Remove(JsonRange name) {
  uint32 position = 0;
  const result_t parsed = ParsePosition(name, &position);
  if (parsed != omu::sOk) return parsed;
  // A position past the end gives sFalse, while JsonHash answers errNotFound for a missing key.
  if (position >= Size()) return omu::sFalse;
  RemoveAt(position);
  return omu::sOk;
}

result_t JsonList::FindItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  uint32 position = 0;
  const result_t parsed = ParsePosition(name, &position);
  if (parsed != omu::sOk) return parsed;
  if (position >= Size()) return omu::sFalse;
  *item = At(position);
  return omu::sOk;
}

JsonRange JsonList::ItemName(const JsonItem&, uint32 index, string_t* nameBuffer) const {
  char digits[16];
  char* end = digits + sizeof(digits);
  char* p = end;
  // Fills the digits from the back, and the do loop makes 0 come out as one digit. A 32-bit index
  // needs at most 10 of the 16 places. The returned range points into nameBuffer and lasts only
  // until that changes.
  do {
    *--p = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index);
  nameBuffer->assign(p, static_cast<string_t::size_type>(end - p));
  return JsonRange{nameBuffer->data(), nameBuffer->data() + nameBuffer->size()};
}

// Appends without looking for the same key, so equal keys can stand side by side; FindItem and
// Remove take the earliest.
result_t JsonHash::AddItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  if (!name.begin) return omu::errInvalidArgument;
  JsonItem* added = NewItem();
  try {
    added->key.assign(name.begin, static_cast<string_t::size_type>(name.end - name.begin));
  } catch (...) {
    // The item is not in the array yet, so nothing else would free it.
    JsonItemRelease(added);
    throw;
  }
  Append(added);
  *item = added;
  return omu::sOk;
}

result_t JsonHash::Remove(JsonRange name) {
  if (!name.begin) return omu::errInvalidArgument;
  for (uint32 i = 0; i < Size(); ++i) {
    if (SameKey(At(i)->key, name)) {
      RemoveAt(i);
      return omu::sOk;
    }
  }
  return omu::errNotFound;
}

result_t JsonHash::FindItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  if (!name.begin) return omu::errInvalidArgument;
  for (uint32 i = 0; i < Size(); ++i) {
    if (SameKey(At(i)->key, name)) {
      *item = At(i);
      return omu::sOk;
    }
  }
  return omu::errNotFound;
}

// The range points into the item's own key, so nameBuffer is left alone and the range lasts only
// as long as the key.
JsonRange JsonHash::ItemName(const JsonItem& item, uint32, string_t*) const {
  return JsonRange{item.key.data(), item.key.data() + item.key.size()};
}

JsonScalar* MakeJsonScalar(omu::IAllocator* allocator, bool quoted) {
  return NewValue<JsonScalar>(allocator, quoted);
}
JsonList* MakeJsonList(omu::IAllocator* allocator) { return NewValue<JsonList>(allocator); }
JsonHash* MakeJsonHash(omu::IAllocator* allocator) { return NewValue<JsonHash>(allocator); }

}  // namespace services
