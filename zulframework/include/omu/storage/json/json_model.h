// The concrete JSON values: services::JsonScalar, services::JsonList and
// services::JsonHash (contracts of their slots in json_value.h).
//
// Make them with services::MakeJsonScalar / MakeJsonList / MakeJsonHash, which
// take their memory from the given allocator (null: the process heap); free a
// top value with Destroy(). Containers keep their items as separately allocated
// services::JsonItem objects, so a slot never moves while its item is in the
// container. An item is counted: whoever must notice that an item was removed
// (a storage node object) holds a reference with JsonItemAddRef and gives it
// back with JsonItemRelease; a removed item keeps its memory until then, with
// `removed` set and a null value.
#pragma once

#include "omu/allocator.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/json/json_value.h"
#include "omu/types/allocator_adapter.h"
#include "omu/types/basic_string.h"

namespace services {

struct JsonItem;
void JsonItemAddRef(JsonItem* item) noexcept;
void JsonItemRelease(JsonItem* item) noexcept;

class JsonScalar : public IJsonValue {
 public:
  // embedded: made in an item's block, which Destroy leaves to the item.
  JsonScalar(omu::IAllocator* allocator, bool quoted, bool embedded = false);

  omu::types::string_t& Text() noexcept { return m_text; }
  const omu::types::string_t& Text() const noexcept { return m_text; }
  bool IsQuoted() const noexcept { return m_quoted; }

  void Destroy() noexcept override;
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
  bool m_quoted;
  bool m_embedded;
};

struct JsonItem {
  explicit JsonItem(omu::IAllocator* owner) : key(omu::Allocator<char>(owner)), allocator(owner) {}

  IJsonValue* value = nullptr;  // the item's slot; first member
  omu::types::string_t key;     // hash members only
  omu::uint32 refs = 1;         // the container's reference plus holders'
  bool removed = false;
  omu::objptr_t<omu::IAllocator> allocator;
  // Room for a scalar value made in the item's own block (see
  // JsonContainer::MakeItemScalar), which saves one allocation per scalar.
  alignas(JsonScalar) unsigned char scalarRoom[sizeof(JsonScalar)];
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
  // by the container.
  virtual omu::result_t AddItem(JsonRange name, JsonItem** item) = 0;
  virtual omu::result_t FindItem(JsonRange name, JsonItem** item) = 0;
  omu::result_t ItemAt(omu::uint32 index, bool containers, omu::types::string_t* nameBuffer, JsonRange* name,
                       JsonItem** item);

  // Makes a scalar in item's own block and stores it in its (empty) slot.
  // REQUIRES: item belongs to this container and its slot is null.
  JsonScalar* MakeItemScalar(JsonItem* item, bool quoted);

  omu::uint32 Size() const noexcept { return m_size; }
  omu::IAllocator* GetAllocator() const noexcept { return m_allocator.Get(); }

 protected:
  explicit JsonContainer(omu::IAllocator* allocator);
  virtual ~JsonContainer();

  JsonItem* NewItem();
  // Appends item (which the container then owns).
  void Append(JsonItem* item);
  // Unlinks the item at position, destroys its value, marks it removed and
  // drops the container's reference.
  void RemoveAt(omu::uint32 position) noexcept;
  // Destroys an unlinked item's value, marks it removed and drops the
  // container's reference.
  static void Discard(JsonItem* item) noexcept;
  JsonItem* At(omu::uint32 position) const noexcept { return m_items[position]; }
  // The name GetAt gives for the item at position whose kind-index is index.
  virtual JsonRange ItemName(const JsonItem& item, omu::uint32 index, omu::types::string_t* nameBuffer) const = 0;

 private:
  omu::objptr_t<omu::IAllocator> m_allocator;
  JsonItem** m_items = nullptr;
  omu::uint32 m_size = 0;
  omu::uint32 m_capacity = 0;
};

// Items named by their decimal positions.
class JsonList final : public JsonContainer {
 public:
  explicit JsonList(omu::IAllocator* allocator) : JsonContainer(allocator) {}
  bool IsList() const noexcept override { return true; }
  bool IsHash() const noexcept override { return false; }
  omu::result_t Remove(JsonRange name) override;
  omu::result_t AddItem(JsonRange name, JsonItem** item) override;
  omu::result_t FindItem(JsonRange name, JsonItem** item) override;
  // Appends an item at the next position (what AddItem does for its name).
  JsonItem* AppendItem();

 protected:
  JsonRange ItemName(const JsonItem& item, omu::uint32 index, omu::types::string_t* nameBuffer) const override;
};

// Members with keys, in insertion order; a key may repeat (the first wins).
class JsonHash final : public JsonContainer {
 public:
  explicit JsonHash(omu::IAllocator* allocator) : JsonContainer(allocator) {}
  bool IsList() const noexcept override { return false; }
  bool IsHash() const noexcept override { return true; }
  omu::result_t Remove(JsonRange name) override;
  omu::result_t AddItem(JsonRange name, JsonItem** item) override;
  omu::result_t FindItem(JsonRange name, JsonItem** item) override;

 protected:
  JsonRange ItemName(const JsonItem& item, omu::uint32 index, omu::types::string_t* nameBuffer) const override;
};

JsonScalar* MakeJsonScalar(omu::IAllocator* allocator, bool quoted);
JsonList* MakeJsonList(omu::IAllocator* allocator);
JsonHash* MakeJsonHash(omu::IAllocator* allocator);

// A range over a zero-terminated text (null: empty).
JsonRange MakeJsonRange(const char* text) noexcept;

}  // namespace services
