// The concrete JSON values: services::JsonScalar, services::JsonList and
// services::JsonHash (contracts of their slots in json_value.h).
//
// Make them with services::MakeJsonScalar / MakeJsonList / MakeJsonHash, which
// take their memory from the given allocator (null: the process heap); free a
// top value with Destroy(). A list or hash made so is the top of a document:
// the containers and items the reader or the item operations put into it are
// carved from blocks of its allocator that the whole document shares, and
// are freed with it. Items lie in their container's memory (the embedded
// part made at once, then chunks added as it grows) and never move, so a slot
// stays at one address for as long as its item is in its container. A scalar
// read from text stays inline in its item until someone asks for its slot.
//
// The item operations (AddItem, FindItem, ItemAt, SetText, ...) are the
// storage's view of a container. Whoever keeps an item between calls (a
// storage node) holds it with Hold and lets go with Unhold; a removed item, or
// one of a destroyed container, keeps its memory until then and reads as
// removed. A chunk whose items were all removed is freed as soon as none of
// its items is held, so holding one item keeps at most its own chunk.
#pragma once

#include "omu/allocator.h"
#include "omu/storage/json/json_value.h"
#include "omu/types/allocator_adapter.h"
#include "omu/types/basic_string.h"

namespace services {

class JsonArena;
struct JsonChunk;
class JsonItemWalk;
namespace json_detail {
struct ContainerAccess;
}

// One item of a list or hash: its slot and its state; its key and inline text
// follow it (layout: json_item.h).
struct JsonItem {
  IJsonValue* value;
  omu::uint32 state;
};

class JsonScalar final : public IJsonValue {
 public:
  // arena: the document the scalar is made in (null: a value of its own).
  JsonScalar(omu::IAllocator* allocator, bool quoted, JsonArena* arena = nullptr);

  omu::types::string_t& Text() noexcept { return m_text; }
  const omu::types::string_t& Text() const noexcept { return m_text; }
  bool IsQuoted() const noexcept { return m_quoted; }
  void SetQuoted(bool quoted) noexcept { m_quoted = quoted; }
  JsonArena* Arena() const noexcept { return m_arena; }

  void Destroy() noexcept override;
  // Destroy for a scalar of a document whose memory is freed with it.
  void Dispose(bool arenaDying) noexcept;
  bool IsScalar() const noexcept override { return true; }
  bool IsList() const noexcept override { return false; }
  bool IsHash() const noexcept override { return false; }
  omu::result_t Add(JsonRange name, IJsonValue*** slot) override;
  omu::result_t Remove(JsonRange name) override;
  omu::result_t Find(JsonRange name, IJsonValue*** slot) override;
  omu::result_t Count(omu::uint32* count, bool containers) override;
  omu::result_t GetAt(omu::uint32 index, bool containers, omu::types::string_t* nameBuffer, JsonRange* name,
                      IJsonValue*** slot) override;
  omu::result_t Write(IJsonOutput* out, bool newlineBefore, omu::uint32 indent,
                      const JsonFormat* format) const override;

 private:
  ~JsonScalar() = default;
  omu::types::string_t m_text;
  JsonArena* m_arena;
  bool m_quoted;
};

// The part lists and hashes share: items in order, counting, access by index
// among one kind, destruction, writing.
class JsonContainer : public IJsonValue {
 public:
  void Destroy() noexcept override;
  bool IsScalar() const noexcept override { return false; }
  omu::result_t Count(omu::uint32* count, bool containers) override;
  omu::result_t GetAt(omu::uint32 index, bool containers, omu::types::string_t* nameBuffer, JsonRange* name,
                      IJsonValue*** slot) override;
  omu::result_t Add(JsonRange name, IJsonValue*** slot) override;
  omu::result_t Remove(JsonRange name) override;
  omu::result_t Find(JsonRange name, IJsonValue*** slot) override;
  omu::result_t Write(IJsonOutput* out, bool newlineBefore, omu::uint32 indent,
                      const JsonFormat* format) const override;

  // The item forms of Add, Find and GetAt (same results); the item stays owned
  // by the container. AddItem's item holds null; AddTextItem's the scalar text
  // (quoted or bare); AddContainerItem's a new empty list or hash.
  omu::result_t AddItem(JsonRange name, JsonItem** item);
  omu::result_t AddTextItem(JsonRange name, JsonRange text, bool quoted, JsonItem** item);
  omu::result_t AddContainerItem(JsonRange name, bool list, JsonItem** item);
  virtual omu::result_t FindItem(JsonRange name, JsonItem** item) = 0;
  omu::result_t ItemAt(omu::uint32 index, bool containers, omu::types::string_t* nameBuffer, JsonRange* name,
                       JsonItem** item);

  // Replace the value of item (REQUIRES: an item of this container, not
  // removed): by a scalar text, or by a new empty list or hash, returned. The
  // old value is destroyed.
  void SetText(JsonItem* item, JsonRange text, bool quoted);
  JsonContainer* SetEmptyContainer(JsonItem* item, bool list);
  // The scalar text item holds; false for a container, null or a removed item.
  bool TextOf(const JsonItem* item, JsonRange* text) const noexcept;
  // The list or hash item holds, or null.
  static JsonContainer* ContainerOf(const JsonItem* item) noexcept;
  static bool IsRemoved(const JsonItem* item) noexcept;

  // Keeps the memory of item (REQUIRES: an item of this container), and of
  // the document, until Unhold is given what Hold returned.
  JsonChunk* Hold(const JsonItem* item) noexcept;
  void Unhold(JsonChunk* chunk) noexcept;

  omu::uint32 Size() const noexcept { return m_size; }
  omu::IAllocator* GetAllocator() const noexcept;

 protected:
  JsonContainer(JsonArena* arena, bool keyed, bool owner, omu::uint32 embeddedBytes) noexcept;
  ~JsonContainer() = default;

  // 0 when name may be added as the next item, else its failure.
  virtual omu::result_t AcceptName(JsonRange name) const = 0;
  // The name GetAt gives for item whose kind-index is index.
  virtual JsonRange ItemName(const JsonItem& item, omu::uint32 index, omu::types::string_t* nameBuffer) const = 0;
  // Unlinks item (REQUIRES: in this container, not removed; chunk: the one
  // holding it, null for the embedded part) and destroys its value.
  void RemoveItem(JsonItem* item, JsonChunk* chunk) noexcept;
  // The index-th item not removed, or null.
  JsonItem* Position(omu::uint32 index) const noexcept;
  bool Keyed() const noexcept { return (m_flags & kKeyed) != 0; }

 private:
  friend class JsonItemWalk;
  friend struct json_detail::ContainerAccess;

  static constexpr omu::uint8 kKeyed = 1;    // a hash: items carry keys
  static constexpr omu::uint8 kOwner = 2;    // the document's top: holds the arena
  static constexpr omu::uint8 kDead = 4;     // destroyed, kept for holders

  // Room for one more item of bytes at the end.
  JsonItem* AppendSpace(std::size_t bytes);
  // Appends an item named name (accepted already) holding value (may be
  // null), which it takes over: when that fails, value is destroyed.
  JsonItem* AppendHolding(JsonRange name, IJsonValue* value);
  // A slot handed out: materializes an inline text into a scalar.
  IJsonValue** SlotOf(JsonItem* item);
  // Destroys the values of every item; with arenaDying nothing is given back.
  void DisposeValues(bool arenaDying) noexcept;
  // Destroy for a container of this document (not its top).
  void Dispose(bool arenaDying) noexcept;
  void FreeMemory() noexcept;
  // Frees the chunks whose items were all removed and none is held.
  void SweepChunks() noexcept;
  // The chunk holding item, null for the embedded part.
  JsonChunk* ChunkOf(const JsonItem* item) const noexcept;

  JsonArena* m_arena;
  JsonChunk* m_more = nullptr;
  omu::uint32 m_size = 0;
  omu::uint32 m_used;  // bytes of the embedded part
  omu::uint32 m_holders = 0;  // of items anywhere in the container
  omu::uint8 m_flags;
};

// Items named by their decimal positions.
class JsonList final : public JsonContainer {
 public:
  JsonList(JsonArena* arena, bool owner, omu::uint32 embeddedBytes = 0) noexcept
      : JsonContainer(arena, false, owner, embeddedBytes) {}
  bool IsList() const noexcept override { return true; }
  bool IsHash() const noexcept override { return false; }
  omu::result_t Remove(JsonRange name) override;
  omu::result_t FindItem(JsonRange name, JsonItem** item) override;

 protected:
  omu::result_t AcceptName(JsonRange name) const override;
  JsonRange ItemName(const JsonItem& item, omu::uint32 index, omu::types::string_t* nameBuffer) const override;
};

// Members with keys, in insertion order; a key may repeat (the first wins).
class JsonHash final : public JsonContainer {
 public:
  JsonHash(JsonArena* arena, bool owner, omu::uint32 embeddedBytes = 0) noexcept
      : JsonContainer(arena, true, owner, embeddedBytes) {}
  bool IsList() const noexcept override { return false; }
  bool IsHash() const noexcept override { return true; }
  omu::result_t Remove(JsonRange name) override;
  omu::result_t FindItem(JsonRange name, JsonItem** item) override;

 protected:
  omu::result_t AcceptName(JsonRange name) const override;
  JsonRange ItemName(const JsonItem& item, omu::uint32 index, omu::types::string_t* nameBuffer) const override;
};

JsonScalar* MakeJsonScalar(omu::IAllocator* allocator, bool quoted);
JsonList* MakeJsonList(omu::IAllocator* allocator);
JsonHash* MakeJsonHash(omu::IAllocator* allocator);

// A range over a zero-terminated text (null: empty).
JsonRange MakeJsonRange(const char* text) noexcept;

}  // namespace services
