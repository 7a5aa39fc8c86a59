// How a JSON container lies in its document's memory: the container object,
// right after it the embedded items (made with the container, never grown),
// then the chunks added as items are appended, each holding whole items.
// JsonItemWalk visits the items in order; ContainerAccess makes containers
// and chunks for the reader.
#pragma once

#include "json_arena.h"
#include "json_item.h"
#include "omu/storage/json/json_model.h"

namespace services {

// The first chunk of a container also knows the last one.
struct JsonChunk {
  JsonChunk* next;
  JsonChunk* last;
  omu::uint32 used;      // bytes of items
  omu::uint32 capacity;  // bytes of room
  omu::uint32 dead;      // bytes of removed items
  omu::uint32 holders;   // holders of its items (JsonContainer::Hold)

  char* Data() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace json_detail {

struct ContainerAccess {
  static constexpr std::size_t kHeaderBytes = (sizeof(JsonList) + 7) & ~std::size_t{7};
  static_assert(sizeof(JsonList) == sizeof(JsonHash), "lists and hashes share one layout");

  static char* Embedded(const JsonContainer* container) {
    return const_cast<char*>(reinterpret_cast<const char*>(container)) + kHeaderBytes;
  }
  static omu::uint32 EmbeddedBytes(const JsonContainer* container) { return container->m_used; }
  static JsonChunk* More(const JsonContainer* container) { return container->m_more; }

  // A container of arena holding count items: first the bytes of embedded
  // (copied into its own block), then the chunks more (linked, first->last
  // set). owner: the document's top, taking over the arena's reference.
  static JsonContainer* Make(JsonArena* arena, bool keyed, bool owner, const char* embedded, std::size_t bytes,
                             omu::uint32 count, JsonChunk* more);
  // Destroys a value held by an item of arena's document: its own parts go
  // back to arena (with arenaDying: nothing is given back), a value from
  // elsewhere is destroyed on its own.
  static void DisposeValue(JsonArena* arena, IJsonValue* value, bool arenaDying) noexcept;
  // A scalar of arena holding a copy of text; throws std::bad_alloc, leaving nothing.
  static JsonScalar* MakeScalar(JsonArena* arena, JsonRange text, bool quoted);
  // An empty chunk of capacity bytes (rounded up to 8) from arena.
  static JsonChunk* MakeChunk(JsonArena* arena, std::size_t capacity);
  static void FreeChunk(JsonArena* arena, JsonChunk* chunk) noexcept {
    arena->Give(chunk, sizeof(JsonChunk) + chunk->capacity);
  }
};

}  // namespace json_detail

class JsonItemWalk {
 public:
  explicit JsonItemWalk(const JsonContainer& container) noexcept
      : m_keyed(container.Keyed()),
        m_at(json_detail::ContainerAccess::Embedded(&container)),
        m_end(m_at + container.m_used),
        m_next(container.m_more) {}

  // The next item, removed ones included; null after the last.
  JsonItem* NextAny() noexcept {
    while (m_at == m_end) {
      if (!m_next) return nullptr;
      m_chunk = m_next;
      m_next = m_chunk->next;
      m_at = m_chunk->Data();
      m_end = m_at + m_chunk->used;
    }
    JsonItem* item = reinterpret_cast<JsonItem*>(m_at);
    m_at += json_detail::SizeOf(item, m_keyed);
    return item;
  }

  // The next item not removed; null after the last.
  JsonItem* Next() noexcept {
    for (;;) {
      JsonItem* item = NextAny();
      if (!item || !json_detail::IsRemoved(item)) return item;
    }
  }

  // The chunk of the item returned last; null for the embedded part.
  JsonChunk* Chunk() const noexcept { return m_chunk; }

 private:
  bool m_keyed;
  char* m_at;
  char* m_end;
  JsonChunk* m_next;
  JsonChunk* m_chunk = nullptr;
};

}  // namespace services
