// test_support::MemoryStorage: an in-memory omu::IStorage tree for tests.
//
// A node has ordered child nodes and ordered named values. AppendNode adds a
// child even when one of that name exists; GetNode by name opens the first of
// that name; SetValue replaces a value of the same name (or appends a new one);
// RemoveNode removes the first child of that name. Values are stored held (a
// reference is followed and copied); reading converts into the caller's wanted
// tag by the shared rule of omu/serialization/storage/value_store.h, and an empty
// variant receives the stored value as it is. A missing value gives 0x80010102,
// a missing node 0x80010103. Names follow the size-query protocol.
//
// Node objects are counted (a new one has a count of 1, the last Release
// deletes it) and keep their part of the tree alive, so a child may outlive the
// object it was opened from. Not thread-safe, like every storage.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "omu/rtl/objptr.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/types/variant.h"

namespace test_support {

class MemoryStorage : public omu::IStorage {
 public:
  // A new root node, owned by the returned pointer.
  static omu::objptr_t<MemoryStorage> CreateRoot(const char* name = "root");

  omu::uint32 AddRef() override;
  omu::uint32 Release() override;
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;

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

  // Inspection for tests.
  std::vector<std::string> ChildNames() const;
  std::vector<std::string> ValueNames() const;
  // The stored value of that name, or null.
  const omu::types::variant_t* FindValue(const std::string& name) const;
  // The first child of that name (a new reference), or null.
  omu::objptr_t<MemoryStorage> Child(const std::string& name) const;

 private:
  struct Node {
    std::string name;
    std::vector<std::pair<std::string, omu::types::variant_t>> values;
    std::vector<std::shared_ptr<Node>> children;
  };

  explicit MemoryStorage(std::shared_ptr<Node> node) : m_node(std::move(node)) {}
  virtual ~MemoryStorage() = default;
  static omu::result_t Open(const std::shared_ptr<Node>& node, omu::IStorage** out);
  omu::result_t Read(const omu::types::variant_t& stored, omu::types::variant_t* value) const;

  std::atomic<omu::uint32> m_refs{1};
  std::shared_ptr<Node> m_node;
};

}  // namespace test_support
