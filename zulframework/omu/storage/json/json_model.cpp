#include "omu/storage/json/json_model.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "json_container_parts.h"

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using json_detail::ContainerAccess;

namespace {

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

bool SameKey(JsonRange key, JsonRange name) {
  const std::size_t length = static_cast<std::size_t>(name.end - name.begin);
  return static_cast<std::size_t>(key.end - key.begin) == length &&
         (length == 0 || std::memcmp(key.begin, name.begin, length) == 0);
}

std::size_t LengthOf(JsonRange range) { return static_cast<std::size_t>(range.end - range.begin); }

// Every item of chunk was removed.
bool Emptied(const JsonChunk& chunk) { return chunk.used > 0 && chunk.dead == chunk.used; }

bool Holds(JsonChunk& chunk, const JsonItem* item) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(item);
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(chunk.Data());
  return at >= begin && at - begin < chunk.used;
}

// Chunks added for appended items grow up to this size.
constexpr std::size_t kSmallestChunk = 256;
constexpr std::size_t kLargestAppendChunk = 2048;

}  // namespace

// Null becomes an empty range with a non-null begin, which JsonHash takes as an empty key; a null
// begin it refuses.
JsonRange MakeJsonRange(const char* text) noexcept {
  if (!text) return JsonRange{"", ""};
  return JsonRange{text, text + std::strlen(text)};
}

JsonScalar::JsonScalar(omu::IAllocator* allocator, bool quoted, JsonArena* arena)
    : m_text(omu::Allocator<char>(allocator)), m_arena(arena), m_quoted(quoted) {}

void JsonScalar::Destroy() noexcept { Dispose(false); }

void JsonScalar::Dispose(bool arenaDying) noexcept {
  if (JsonArena* arena = m_arena) {
    this->~JsonScalar();
    if (!arenaDying) arena->Give(this, sizeof(JsonScalar));
    return;
  }
  omu::objptr_t<omu::IAllocator> allocator(m_text.get_allocator().GetAllocator());
  this->~JsonScalar();
  omu::detail::FreeBytes(allocator.Get(), this);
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

JsonContainer::JsonContainer(JsonArena* arena, bool keyed, bool owner, uint32 embeddedBytes) noexcept
    : m_arena(arena),
      m_used(embeddedBytes),
      m_flags(static_cast<omu::uint8>((keyed ? kKeyed : 0) | (owner ? kOwner : 0))) {}

omu::IAllocator* JsonContainer::GetAllocator() const noexcept { return m_arena->Allocator(); }

void JsonContainer::Destroy() noexcept {
  if (!(m_flags & kOwner)) {
    Dispose(false);
    return;
  }
  JsonArena* arena = m_arena;
  const bool dying = arena->Dying();
  if (!dying || arena->NeedsWalk()) DisposeValues(dying);
  // Holders keep the arena, and with it this container's memory.
  if (!dying) m_flags |= kDead;
  arena->Release();
}

void JsonContainer::Dispose(bool arenaDying) noexcept {
  DisposeValues(arenaDying);
  if (arenaDying) return;
  if (m_holders) {
    m_flags |= kDead;
    return;
  }
  FreeMemory();
}

void JsonContainer::FreeMemory() noexcept {
  JsonArena* arena = m_arena;
  for (JsonChunk* chunk = m_more; chunk;) {
    JsonChunk* next = chunk->next;
    ContainerAccess::FreeChunk(arena, chunk);
    chunk = next;
  }
  const std::size_t bytes = ContainerAccess::kHeaderBytes + m_used;
  this->JsonContainer::~JsonContainer();
  arena->Give(this, bytes);
}

void JsonContainer::DisposeValues(bool arenaDying) noexcept {
  JsonItemWalk walk(*this);
  while (JsonItem* item = walk.Next()) {
    if (!json_detail::TextIsValue(item) && item->value) ContainerAccess::DisposeValue(m_arena, item->value, arenaDying);
    item->value = nullptr;
    item->state |= json_detail::kRemoved;
  }
  m_size = 0;
}

JsonChunk* JsonContainer::Hold(const JsonItem* item) noexcept {
  JsonChunk* chunk = ChunkOf(item);
  if (chunk) ++chunk->holders;
  ++m_holders;
  m_arena->AddRef();
  return chunk;
}

void JsonContainer::Unhold(JsonChunk* chunk) noexcept {
  JsonArena* arena = m_arena;
  --m_holders;
  if (chunk) --chunk->holders;
  if (m_flags & kDead) {
    if (m_holders == 0 && !(m_flags & kOwner)) FreeMemory();
  } else if (chunk && chunk->holders == 0 && Emptied(*chunk)) {
    SweepChunks();
  }
  arena->Release();
}

JsonChunk* JsonContainer::ChunkOf(const JsonItem* item) const noexcept {
  if (!m_more) return nullptr;
  // Appended items, the ones held most often, lie in the last chunk.
  JsonChunk* last = m_more->last;
  if (Holds(*last, item)) return last;
  for (JsonChunk* chunk = m_more; chunk != last; chunk = chunk->next)
    if (Holds(*chunk, item)) return chunk;
  return nullptr;
}

JsonItem* JsonContainer::AppendSpace(std::size_t bytes) {
  JsonChunk* last = m_more ? m_more->last : nullptr;
  if (!last || last->capacity - last->used < bytes) {
    std::size_t capacity = last ? last->capacity * 2 : kSmallestChunk;
    if (capacity < kSmallestChunk) capacity = kSmallestChunk;
    if (capacity > kLargestAppendChunk) capacity = kLargestAppendChunk;
    if (capacity < bytes) capacity = bytes;
    JsonChunk* chunk = ContainerAccess::MakeChunk(m_arena, capacity);
    if (last) {
      last->next = chunk;
    } else {
      m_more = chunk;
    }
    m_more->last = chunk;
    last = chunk;
  }
  JsonItem* item = reinterpret_cast<JsonItem*>(last->Data() + last->used);
  last->used += static_cast<uint32>(bytes);
  return item;
}

void JsonContainer::SweepChunks() noexcept {
  JsonChunk* kept = nullptr;
  JsonChunk* keptLast = nullptr;
  for (JsonChunk* chunk = m_more; chunk;) {
    JsonChunk* next = chunk->next;
    if (chunk->holders == 0 && Emptied(*chunk)) {
      ContainerAccess::FreeChunk(m_arena, chunk);
    } else {
      chunk->next = nullptr;
      if (keptLast) {
        keptLast->next = chunk;
      } else {
        kept = chunk;
      }
      keptLast = chunk;
    }
    chunk = next;
  }
  m_more = kept;
  if (kept) kept->last = keptLast;
}

void JsonContainer::RemoveItem(JsonItem* item, JsonChunk* chunk) noexcept {
  if (!json_detail::TextIsValue(item) && item->value) ContainerAccess::DisposeValue(m_arena, item->value, false);
  item->value = nullptr;
  item->state |= json_detail::kRemoved;
  --m_size;
  if (!chunk) return;
  chunk->dead += static_cast<uint32>(json_detail::SizeOf(item, Keyed()));
  // A held chunk goes when its last holder lets go.
  if (chunk->holders == 0 && Emptied(*chunk)) SweepChunks();
}

JsonItem* JsonContainer::Position(uint32 index) const noexcept {
  JsonItemWalk walk(*this);
  JsonItem* item = walk.Next();
  for (; item && index > 0; --index) item = walk.Next();
  return item;
}

JsonItem* JsonContainer::AppendHolding(JsonRange name, IJsonValue* value) {
  JsonItem* added = nullptr;
  try {
    added = AppendSpace(json_detail::ItemBytes(Keyed(), LengthOf(name), false, 0));
  } catch (...) {
    if (value) ContainerAccess::DisposeValue(m_arena, value, false);
    throw;
  }
  added->value = value;
  added->state = 0;
  if (Keyed()) json_detail::WriteKey(added, name);
  ++m_size;
  return added;
}

result_t JsonContainer::AddItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  const result_t accepted = AcceptName(name);
  if (accepted != omu::sOk) return accepted;
  *item = AppendHolding(name, nullptr);
  return omu::sOk;
}

result_t JsonContainer::AddTextItem(JsonRange name, JsonRange text, bool quoted, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  const result_t accepted = AcceptName(name);
  if (accepted != omu::sOk) return accepted;
  const std::size_t length = LengthOf(text);
  if (length > json_detail::kMaxInlineText) {
    *item = AppendHolding(name, ContainerAccess::MakeScalar(m_arena, text, quoted));
    return omu::sOk;
  }
  JsonItem* added = AppendSpace(json_detail::ItemBytes(Keyed(), LengthOf(name), true, length));
  added->value = nullptr;
  added->state = json_detail::kHasText | json_detail::kTextIsValue | (quoted ? json_detail::kQuoted : 0) |
                 static_cast<uint32>(length);
  std::size_t offset = json_detail::kItemHeader;
  if (Keyed()) {
    json_detail::WriteKey(added, name);
    offset += json_detail::KeyFieldBytes(LengthOf(name));
  }
  char* textBytes = json_detail::Bytes(added) + offset;
  if (length) std::memcpy(textBytes, text.begin, length);
  textBytes[length] = '\0';
  ++m_size;
  *item = added;
  return omu::sOk;
}

result_t JsonContainer::AddContainerItem(JsonRange name, bool list, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  const result_t accepted = AcceptName(name);
  if (accepted != omu::sOk) return accepted;
  *item = AppendHolding(name, ContainerAccess::Make(m_arena, !list, false, nullptr, 0, 0, nullptr));
  return omu::sOk;
}

void JsonContainer::SetText(JsonItem* item, JsonRange text, bool quoted) {
  const std::size_t length = LengthOf(text);
  if (json_detail::TextIsValue(item) && (item->state & json_detail::kTextLengthMask) == length) {
    if (length) std::memcpy(const_cast<char*>(json_detail::InlineText(item, Keyed()).begin), text.begin, length);
    item->state = (item->state & ~json_detail::kQuoted) | (quoted ? json_detail::kQuoted : 0);
    return;
  }
  if (!json_detail::TextIsValue(item) && item->value && item->value->IsScalar()) {
    JsonScalar* scalar = static_cast<JsonScalar*>(item->value);
    scalar->Text().assign(text.begin, length);
    scalar->SetQuoted(quoted);
    return;
  }
  JsonScalar* scalar = ContainerAccess::MakeScalar(m_arena, text, quoted);
  if (!json_detail::TextIsValue(item) && item->value) ContainerAccess::DisposeValue(m_arena, item->value, false);
  item->value = scalar;
  item->state &= ~json_detail::kTextIsValue;
}

JsonContainer* JsonContainer::SetEmptyContainer(JsonItem* item, bool list) {
  JsonContainer* made = ContainerAccess::Make(m_arena, !list, false, nullptr, 0, 0, nullptr);
  if (!json_detail::TextIsValue(item) && item->value) ContainerAccess::DisposeValue(m_arena, item->value, false);
  item->value = made;
  item->state &= ~json_detail::kTextIsValue;
  return made;
}

bool JsonContainer::TextOf(const JsonItem* item, JsonRange* text) const noexcept {
  if (json_detail::IsRemoved(item)) return false;
  if (json_detail::TextIsValue(item)) {
    *text = json_detail::InlineText(item, Keyed());
    return true;
  }
  if (!item->value || !item->value->IsScalar()) return false;
  const string_t& value = static_cast<const JsonScalar*>(item->value)->Text();
  *text = JsonRange{value.data(), value.data() + value.size()};
  return true;
}

JsonContainer* JsonContainer::ContainerOf(const JsonItem* item) noexcept {
  if (json_detail::IsRemoved(item) || !json_detail::HoldsContainer(item)) return nullptr;
  return static_cast<JsonContainer*>(item->value);
}

bool JsonContainer::IsRemoved(const JsonItem* item) noexcept { return json_detail::IsRemoved(item); }

IJsonValue** JsonContainer::SlotOf(JsonItem* item) {
  // Whoever has the slot may store a value of its own there.
  m_arena->SetNeedsWalk();
  if (json_detail::TextIsValue(item)) {
    item->value = ContainerAccess::MakeScalar(m_arena, json_detail::InlineText(item, Keyed()),
                                              (item->state & json_detail::kQuoted) != 0);
    item->state &= ~json_detail::kTextIsValue;
  }
  return &item->value;
}

result_t JsonContainer::Count(uint32* count, bool containers) {
  if (!count) return omu::errInvalidArgument;
  uint32 n = 0;
  JsonItemWalk walk(*this);
  while (const JsonItem* item = walk.Next())
    if (json_detail::HoldsContainer(item) == containers) ++n;
  *count = n;
  return omu::sOk;
}

result_t JsonContainer::ItemAt(uint32 index, bool containers, string_t* nameBuffer, JsonRange* name,
                               JsonItem** item) {
  if (!nameBuffer || !name || !item) return omu::errInvalidArgument;
  uint32 seen = 0;
  JsonItemWalk walk(*this);
  while (JsonItem* candidate = walk.Next()) {
    if (json_detail::HoldsContainer(candidate) != containers) continue;
    if (seen++ == index) {
      *name = ItemName(*candidate, index, nameBuffer);
      *item = candidate;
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
  JsonItem* item = nullptr;
  const result_t result = ItemAt(index, containers, nameBuffer, name, &item);
  *slot = item ? SlotOf(item) : nullptr;
  return result;
}

result_t JsonContainer::Add(JsonRange name, IJsonValue*** slot) {
  if (!slot) return omu::errInvalidArgument;
  JsonItem* item = nullptr;
  const result_t result = AddItem(name, &item);
  *slot = item ? SlotOf(item) : nullptr;
  return result;
}

result_t JsonContainer::Find(JsonRange name, IJsonValue*** slot) {
  if (!slot) return omu::errInvalidArgument;
  JsonItem* item = nullptr;
  const result_t result = FindItem(name, &item);
  *slot = item ? SlotOf(item) : nullptr;
  return result;
}

result_t JsonContainer::Remove(JsonRange) { return omu::errNotSupported; }

result_t JsonList::AcceptName(JsonRange name) const {
  uint32 position = 0;
  if (ParsePosition(name, &position) != omu::sOk || position != Size()) return omu::errInvalidArgument;
  return omu::sOk;
}

result_t JsonList::Remove(JsonRange name) {
  uint32 position = 0;
  const result_t parsed = ParsePosition(name, &position);
  if (parsed != omu::sOk) return parsed;
  if (position >= Size()) return omu::sFalse;
  JsonItemWalk walk(*this);
  JsonItem* item = walk.Next();
  for (; position > 0; --position) item = walk.Next();
  RemoveItem(item, walk.Chunk());
  return omu::sOk;
}

result_t JsonList::FindItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  uint32 position = 0;
  const result_t parsed = ParsePosition(name, &position);
  if (parsed != omu::sOk) return parsed;
  if (position >= Size()) return omu::sFalse;
  *item = Position(position);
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

result_t JsonHash::AcceptName(JsonRange name) const { return name.begin ? omu::sOk : omu::errInvalidArgument; }

result_t JsonHash::Remove(JsonRange name) {
  if (!name.begin) return omu::errInvalidArgument;
  JsonItemWalk walk(*this);
  while (JsonItem* item = walk.Next()) {
    if (SameKey(json_detail::KeyOf(item), name)) {
      RemoveItem(item, walk.Chunk());
      return omu::sOk;
    }
  }
  return omu::errNotFound;
}

result_t JsonHash::FindItem(JsonRange name, JsonItem** item) {
  if (!item) return omu::errInvalidArgument;
  *item = nullptr;
  if (!name.begin) return omu::errInvalidArgument;
  JsonItemWalk walk(*this);
  while (JsonItem* candidate = walk.Next()) {
    if (SameKey(json_detail::KeyOf(candidate), name)) {
      *item = candidate;
      return omu::sOk;
    }
  }
  return omu::errNotFound;
}

JsonRange JsonHash::ItemName(const JsonItem& item, uint32, string_t*) const { return json_detail::KeyOf(&item); }

namespace json_detail {

JsonContainer* ContainerAccess::Make(JsonArena* arena, bool keyed, bool owner, const char* embedded,
                                     std::size_t bytes, uint32 count, JsonChunk* more) {
  void* memory = arena->Take(kHeaderBytes + bytes);
  JsonContainer* container = keyed ? static_cast<JsonContainer*>(::new (memory) JsonHash(arena, owner, static_cast<uint32>(bytes)))
                                   : static_cast<JsonContainer*>(::new (memory) JsonList(arena, owner, static_cast<uint32>(bytes)));
  if (bytes) std::memcpy(Embedded(container), embedded, bytes);
  container->m_size = count;
  container->m_more = more;
  return container;
}

void ContainerAccess::DisposeValue(JsonArena* arena, IJsonValue* value, bool arenaDying) noexcept {
  if (value->IsScalar()) {
    JsonScalar* scalar = static_cast<JsonScalar*>(value);
    if (scalar->Arena() == arena) {
      scalar->Dispose(arenaDying);
    } else {
      scalar->Destroy();
    }
    return;
  }
  JsonContainer* container = static_cast<JsonContainer*>(value);
  if (container->m_arena == arena && !(container->m_flags & JsonContainer::kOwner)) {
    container->Dispose(arenaDying);
  } else {
    container->Destroy();
  }
}

JsonScalar* ContainerAccess::MakeScalar(JsonArena* arena, JsonRange text, bool quoted) {
  void* memory = arena->Take(sizeof(JsonScalar));
  JsonScalar* scalar = ::new (memory) JsonScalar(arena->Allocator(), quoted, arena);
  try {
    scalar->Text().assign(text.begin, LengthOf(text));
  } catch (...) {
    scalar->Dispose(false);
    throw;
  }
  arena->SetNeedsWalk();
  return scalar;
}

JsonChunk* ContainerAccess::MakeChunk(JsonArena* arena, std::size_t capacity) {
  capacity = RoundUp8(capacity);
  JsonChunk* chunk = static_cast<JsonChunk*>(arena->Take(sizeof(JsonChunk) + capacity));
  chunk->next = nullptr;
  chunk->last = chunk;
  chunk->used = 0;
  chunk->capacity = static_cast<uint32>(capacity);
  chunk->dead = 0;
  chunk->holders = 0;
  return chunk;
}

}  // namespace json_detail

namespace {

template <class T>
T* MakeTop(omu::IAllocator* allocator, bool keyed) {
  JsonArena* arena = JsonArena::Create(allocator);
  try {
    return static_cast<T*>(ContainerAccess::Make(arena, keyed, true, nullptr, 0, 0, nullptr));
  } catch (...) {
    arena->Release();
    throw;
  }
}

}  // namespace

JsonScalar* MakeJsonScalar(omu::IAllocator* allocator, bool quoted) {
  void* block = omu::detail::AllocateBytes(allocator, sizeof(JsonScalar));
  return ::new (block) JsonScalar(allocator, quoted);
}
JsonList* MakeJsonList(omu::IAllocator* allocator) { return MakeTop<JsonList>(allocator, false); }
JsonHash* MakeJsonHash(omu::IAllocator* allocator) { return MakeTop<JsonHash>(allocator, true); }

}  // namespace services
