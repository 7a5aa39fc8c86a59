// omu::ValuesFreeStorageAdapter: an omu::IStorage over an inner storage node
// that keeps values as child nodes (values-free layout).
//
// Layout of one inner node:
//   - a value N (not "unique_id") is a child node named N, or "item" when N does
//     not begin with an ASCII letter, whose empty-named value holds the value;
//   - "unique_id" is a value of the inner node itself;
//   - a child node N is a child named N, or "item" likewise;
//   - a node made by AppendNode carries the value "empty" (signed 32-bit 1) until
//     its first child or value, unless flag valuesFreeNoMarkerNoCache is set.
// A child of the inner node is a value when it has no values, no children and no
// "empty" marker; every other child is a node. Names that do not begin with a
// letter are positions: read as a decimal number, they count among the "item"
// children of the kind asked for, which are reported under "%04u" names of their
// position ("0000", "0001", ...). The position of a value by index shifts by one
// when "unique_id" is present (index 0 is then "unique_id") for names and values
// alike.
//
// On inner nodes of 32 children or more (and without the flag) the adapter keeps
// one cache of node children and one of value children, in document order and
// sorted by name, so that lookups do not walk the children; this adapter's own
// changes clear the cache they affect, changes through other objects are not
// seen. Lookups by name find the first child of that name on either path.
// Every operation returns inner failures as their codes. Missing values give
// 0x80010102, missing nodes 0x80010103. Removing an item child other than the
// first of its element name cannot be done through the inner interface and
// gives 0x80000042. Not thread-safe.
#pragma once

#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/xml/ixml_storage.h"
#include "omu/storage/xml/ivalues_free_storage_adapter.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"

namespace omu {

class ValuesFreeStorageAdapter : public IStorage,
                                 public IXmlStorageNode,
                                 public IXmlValuesFreeStorageAdapterSettings,
                                 public ObjectRootEx<StoreServiceStrategy> {
 public:
  // Children at which the caches are used.
  static constexpr uint32 kCacheThreshold = 32;

  explicit ValuesFreeStorageAdapter(IServiceLocator* locator);

  // The IXmlStorageNode face only when the inner node has one.
  void* omuFindInterface(uint32 iid) noexcept;

  // Sets the inner node (referenced) and the name this adapter reports (empty:
  // the inner node's own). REQUIRES: called once, before any other call.
  void Attach(IStorage* inner, const char* name, uint32 flags);

  // omu::IStorage
  result_t AppendNode(const char* name, IStorage** node) override;
  result_t RemoveNode(const char* name) override;
  result_t GetNode(uint32 index, IStorage** node) override;
  result_t GetNode(const char* name, IStorage** node) override;
  result_t GetName(char* buffer, uint32* size) override;
  result_t GetNodesCount(uint32* count) override;
  result_t GetNodeName(uint32 index, char* buffer, uint32* size) override;
  result_t GetValuesCount(uint32* count) override;
  result_t GetValueName(uint32 index, char* buffer, uint32* size) override;
  result_t SetValue(const char* name, const types::variant_t* value, storage_option_t option) override;
  result_t GetValue(uint32 index, types::variant_t* value, storage_option_t option) override;
  result_t GetValue(const char* name, types::variant_t* value, storage_option_t option) override;
  result_t Flush() override;

  // omu::IXmlStorageNode
  result_t GetLocation(uint32* row, uint32* column) override;
  result_t GetAttributeLocation(const char* name, uint32* row, uint32* column) override;

  // omu::IXmlValuesFreeStorageAdapterSettings
  result_t GetFlags(uint32* flags) override;
  result_t SetFlags(uint32 flags) override;

 private:
  // One child of the kind a lookup asks for: its inner index, the name it is
  // reported under, and the inner node object.
  static constexpr uint32 kNotWalked = 0xFFFFFFFF;
  struct Child {
    uint32 innerIndex = kNotWalked;
    types::string_t name;
    objptr_t<IStorage> node;
  };

  // The children of one kind, in document order and sorted by name.
  class ChildCache {
   public:
    explicit ChildCache(IAllocator* allocator);
    bool valid() const { return m_valid; }
    void Clear() noexcept;
    void Add(Child child);
    // Sorts the name index; the cache is valid from then on.
    void Seal();
    uint32 size() const { return static_cast<uint32>(m_ordered.size()); }
    const Child* At(uint32 index) const { return index < m_ordered.size() ? &m_ordered[index] : nullptr; }
    // The first child of that reported name in document order, or null.
    const Child* Find(const char* name) const;

   private:
    types::vector_t<Child> m_ordered;
    types::vector_t<uint32> m_byName;
    bool m_valid = false;
  };

  enum class Kind { Node, Value };

  uint32 InnerCount();
  // Whether lookups of a kind go to its cache, which is built when needed.
  bool UseCache(Kind kind);
  bool IsValueChild(IStorage* child);
  bool KindOf(IStorage* child, Kind kind) { return IsValueChild(child) == (kind == Kind::Value); }
  ChildCache& CacheOf(Kind kind) { return kind == Kind::Node ? m_nodes : m_values; }
  void BuildCache(Kind kind);
  // Walks the children of a kind in order; visit(Child&&) returns true to stop.
  // Returns whether visit stopped the walk.
  template <class Visit>
  bool Walk(Kind kind, Visit&& visit);
  // The child of a kind at a position among its kind, or by reported name;
  // false when there is none. innerIndex is kNotWalked for a child found by
  // the inner lookup by name (the first inner child of that name).
  bool ChildAt(Kind kind, uint32 index, Child* out);
  bool ChildNamed(Kind kind, const char* name, Child* out);
  bool HasUniqueId();
  result_t RemoveEmptyMarker();
  result_t RemoveChild(Kind kind, const char* name);
  IStorage* NewAdapter(IStorage* inner, const char* name);

  objptr_t<IStorage> m_inner;
  types::string_t m_name;
  uint32 m_flags = 0;
  ChildCache m_nodes;
  ChildCache m_values;
};

}  // namespace omu
