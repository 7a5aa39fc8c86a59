// A storage serializer over the fixture locator and an in-memory tree.
// Include from one source file per binary.
#pragma once

#include <string>
#include <vector>

#include "omu/rtl/objptr.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "serializer_fixture.h"
#include "support/memory_storage.h"

namespace serfix {

using Names = std::vector<std::string>;

// Gives a test a locator, an empty root node and a serializer joining the two. Write and Read wrap
// a record on the stack in a holder and pass it on with this root, so what one call writes the
// next can read.
class StorageFixture {
 public:
  StorageFixture() : m_root(test_support::MemoryStorage::CreateRoot()) {
    m_serializer.Attach(new services::StorageSerializer(&m_locator, nullptr, true));
  }

  // This and serializer1() return the same object, seen through two interfaces with different
  // parameter lists.
  omu::IStorageSerializer2* serializer2() { return m_serializer.Get(); }
  omu::IStorageSerializer* serializer1() { return m_serializer.Get(); }
  test_support::MemoryStorage& root() { return *m_root; }
  Locator& locator() { return m_locator; }

  template <class T>
  omu::result_t Write(const T& record, uint32 flags = 0, omu::IErrorInfo** error = nullptr) {
    // The null allocator means that the holder doesn't own the record. The const_cast is there
    // only because the holder takes a non-const pointer.
    const omu::anydescrptr_t<void> holder(const_cast<T*>(&record), &T::serObjDescriptor, nullptr);
    return m_serializer->Serialize(holder, m_root.Get(), flags, error);
  }

  template <class T>
  omu::result_t Read(T* record, uint32 flags = 0, omu::IErrorInfo** error = nullptr) {
    // The holder already names a record and its type, so the data is read into the caller's object
    // in place.
    omu::anydescrptr_t<void> holder(record, &T::serObjDescriptor, nullptr);
    return m_serializer->Deserialize(holder, m_root.Get(), flags, error);
  }

  // The stored value of a node as a uint32 (0xDEADBEEF when missing or not a number).
  static uint32 NumberAt(const test_support::MemoryStorage& node, const std::string& name) {
    const omu::types::variant_t* value = node.FindValue(name);
    if (!value) return 0xDEADBEEF;
    // Only these three tags count as numbers; a signed integer gives the marker too.
    switch (value->tag()) {
      case omu::types::vtUInt32: return value->as<uint32>();
      case omu::types::vtUInt16: return value->as<uint16>();
      case omu::types::vtBool: return value->as<bool>() ? 1 : 0;
      default: return 0xDEADBEEF;
    }
  }

 private:
  // The serializer keeps using the locator, so the locator is declared first: it is constructed
  // before the serializer and destroyed after it.
  Locator m_locator;
  omu::objptr_t<test_support::MemoryStorage> m_root;
  omu::objptr_t<services::StorageSerializer> m_serializer;
};

}  // namespace serfix
