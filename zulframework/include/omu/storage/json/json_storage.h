// services::JsonStorage: an omu::IStorage tree kept in a JSON document.
//
// A node is a hash or a list; a child node is a member or item holding a hash
// or list; a value is a scalar member or item whose text is the value's text
// form (json_value_codec). An appended node is an empty container; its first
// child or value decides its kind: a list when that first name is all "0"s (so
// "%04u" vector items land in arrays), else a hash. Names follow the bounded-copy protocol; GetName
// gives the "."-joined path from the root. Missing children and values give
// 0x8000004c; so does any lookup in a node that has no container yet, whose
// counts are 0.
//
// SetValue replaces the value of the first item of that name (a child node of
// that name too, whose objects then answer as removed), or adds an item when
// there is none (a list takes only the next position). A node
// appended deeper than the reader reads (kJsonMaxDepth containers) is refused
// with 0x80000040, so that every tree that can be built reads back.
//
// services::JsonStorageRoot is the root node: it owns the document, the stream
// Flush writes to (none for a tree opened read-only) and the settings. Every
// node object holds a reference to its parent, and so to the root, so nodes
// may outlive the objects they came from. A node whose item was removed (or
// whose ancestor was) answers every call with 0x8000006a.
//
// Flush writes the whole document at the position the tree was bound to its
// stream and cuts the stream after it, so a tree flushed twice or read from the
// same stream leaves one document.
//
// Not thread-safe: a tree is used by one thread at a time.
#pragma once

#include "omu/fileio/iio.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/storage/json/json_model.h"

namespace services {

struct JsonStorageSettings {
  omu::int32 format;        // < 0 compact, else indented
  omu::int32 step;          // indentation per level
  omu::uint8 skipUniqueId;  // non-zero: SetValue drops values named "unique_id"
  omu::uint8 arrow;         // non-zero: "=>" between keys and values
};

constexpr JsonStorageSettings kDefaultJsonStorageSettings = {4, 2, 0, 0};

class JsonStorageRoot;

class JsonStorage : public omu::IStorage, public omu::ObjectRootEx<omu::StoreServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(omu::IStorage)

  explicit JsonStorage(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}
  ~JsonStorage() override;

  omu::result_t AppendNode(const char* name, omu::IStorage** node) override;
  omu::result_t RemoveNode(const char* name) override;
  omu::result_t GetNode(omu::uint32 index, omu::IStorage** node) override;
  omu::result_t GetNode(const char* name, omu::IStorage** node) override;
  omu::result_t GetName(char* buffer, omu::uint32* size) override;
  omu::result_t GetNodesCount(omu::uint32* count) override;
  omu::result_t GetNodeName(omu::uint32 index, char* buffer, omu::uint32* size) override;
  omu::result_t GetValuesCount(omu::uint32* count) override;
  omu::result_t GetValueName(omu::uint32 index, char* buffer, omu::uint32* size) override;
  omu::result_t SetValue(const char* name, const omu::types::variant_t* value, omu::storage_option_t option) override;
  omu::result_t GetValue(omu::uint32 index, omu::types::variant_t* value, omu::storage_option_t option) override;
  omu::result_t GetValue(const char* name, omu::types::variant_t* value, omu::storage_option_t option) override;
  omu::result_t Flush() override;

 protected:
  // This node's container (null when it has none yet); 0x8000006a when the
  // node was removed or its item holds a scalar now.
  virtual omu::result_t Container(JsonContainer** container) noexcept;
  // Puts a new empty list or hash in place of this node's value.
  virtual JsonContainer* ReplaceContainer(bool list);
  virtual bool Removed() const noexcept;
  JsonStorageRoot* Root() noexcept { return m_root; }

 private:
  friend class JsonStorageRoot;

  // Binds a new node object to its parent (referenced), and to item of owner
  // (held) named name.
  void Attach(JsonStorage* parent, JsonContainer* owner, JsonItem* item, JsonRange name);
  // The container, made for firstName when the node has none yet.
  omu::result_t EnsureContainer(const char* firstName, JsonContainer** container);
  omu::result_t OpenChild(JsonContainer* owner, JsonItem* item, JsonRange name, omu::IStorage** node);
  // The index-th item of one kind (containers, or values and null items) and
  // its container: 0x8000004c when there is none, also in a node without a
  // container.
  omu::result_t ItemAtIndex(omu::uint32 index, bool containers, omu::types::string_t* nameBuffer, JsonRange* name,
                            JsonContainer** owner, JsonItem** item);
  // The first item of that name; 0x8000004c when there is none.
  omu::result_t ItemNamed(JsonRange name, JsonContainer** owner, JsonItem** item);
  omu::result_t CountItems(bool containers, omu::uint32* count);
  omu::result_t CopyItemName(omu::uint32 index, bool containers, char* buffer, omu::uint32* size);
  omu::result_t Decode(const JsonContainer* owner, const JsonItem* item, omu::types::variant_t* value,
                       omu::storage_option_t option);
  // Appends the "."-joined names from the root to this node.
  void AppendPath(omu::types::string_t* path) const;

  JsonStorageRoot* m_root = nullptr;
  omu::objptr_t<omu::IStorage> m_parent;  // null in the root
  JsonContainer* m_owner = nullptr;       // the container of m_item; null in the root
  JsonItem* m_item = nullptr;
  JsonChunk* m_held = nullptr;            // what m_owner->Hold(m_item) gave
  omu::types::string_t m_name;
  omu::uint32 m_depth = 1;  // the root's container nests 1 deep
};

class JsonStorageRoot : public JsonStorage {
 public:
  explicit JsonStorageRoot(omu::IServiceLocator* locator);
  ~JsonStorageRoot() override;

  // Binds the tree to target (may be null: read-only), copying settings (null:
  // the defaults). Remembers target's position as where Flush writes.
  omu::result_t Bind(omu::IIO* target, const JsonStorageSettings* settings);
  // Reads the document from source's position (values on the root's allocator).
  // A top value that is a scalar gives 0x80000040.
  omu::result_t Load(omu::IIO* source);

  const JsonStorageSettings& Settings() const noexcept { return m_settings; }
  omu::IAllocator* ValueAllocator() const noexcept { return GetAllocator(); }
  // Writes the document into the target from the remembered position on and
  // cuts the stream after it (omu::ReplaceStreamContent): a file stream gets
  // it atomically, so a failed flush leaves the previous document readable.
  omu::result_t WriteDocument();

 protected:
  omu::result_t Container(JsonContainer** container) noexcept override;
  JsonContainer* ReplaceContainer(bool list) override;
  bool Removed() const noexcept override { return false; }

 private:
  IJsonValue* m_document = nullptr;
  omu::objptr_t<omu::IIO> m_stream;
  omu::uint64 m_origin = 0;
  JsonStorageSettings m_settings = kDefaultJsonStorageSettings;
};

}  // namespace services
