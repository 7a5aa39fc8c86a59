// Data storages over an in-memory tree or a registry tree, with a locator that
// offers the storage serializer. Include from one source file per binary (it
// brings the serializer fixture's static definitions).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/serializer_fixture.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "omu/storage/data_storage/serializable_data_storage.h"
#include "omu/storage/data_storage/serializable_data_storage_factory.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/registry/registry_storage_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "support/memory_io.h"
#include "support/memory_storage.h"
#include "support/registry_sandbox.h"

namespace dsfix {

using omu::result_t;
using omu::uint32;

// The serializer fixture's locator, also offering a storage serializer under
// the data storage's service key.
class Locator : public serfix::Locator {
 public:
  // Attach takes over the reference the new object starts with. The serializer is given this
  // locator's address and so depends on it staying alive.
  Locator() { m_serializer.Attach(new services::StorageSerializer(this, nullptr, true)); }
  // Drops the serializer while the locator is still whole, before its members and base class are
  // torn down.
  ~Locator() { m_serializer = nullptr; }

  result_t GetInterface(uint32 iid, uint32 key, void** out) override {
    if (iid == OMU_UUID_OF(omu::IStorageSerializer)) {
      *out = nullptr;
      // Only the exact service key is answered. A wrong key or a withdrawn offer gives
      // errNoInterface with *out already null, and does not fall through to the base locator.
      if (!m_offerSerializer || key != omu::SerializableDataStorage::kStorageSerializerKey) return omu::errNoInterface;
      // The caller receives its own reference and has to release it; the locator keeps the one in
      // m_serializer.
      m_serializer->AddRef();
      *out = static_cast<omu::IStorageSerializer*>(m_serializer.Get());
      return omu::sOk;
    }
    return serfix::Locator::GetInterface(iid, key, out);
  }
  // Lets a test take the serializer away, or bring it back, after the locator has been built.
  void OfferSerializer(bool offer) { m_offerSerializer = offer; }

 private:
  omu::objptr_t<services::StorageSerializer> m_serializer;
  bool m_offerSerializer = true;
};

enum class Medium { kMemory, kRegistry, kJson, kXml };

// Supplies the test name suffix for each parameter. gtest requires these names to be unique and to
// consist of letters, digits or underscores.
inline std::string MediumName(const ::testing::TestParamInfo<Medium>& info) {
  switch (info.param) {
    case Medium::kMemory: return "Memory";
    case Medium::kRegistry: return "Registry";
    case Medium::kJson: return "Json";
    case Medium::kXml: return "Xml";
  }
  return "Unknown";
}

class DataStorageTest : public ::testing::TestWithParam<Medium> {
 protected:
  // Builds from the bottom up: factory, then node, then the data storage over that node. The
  // checks are EXPECT because gtest's ASSERT macros return from the function, which a constructor
  // doesn't allow.
  DataStorageTest() {
    using Factory = omu::Object<omu::SerializableDataStorageFactory, omu::LocatorObjectFactory>;
    Factory* factory = nullptr;
    EXPECT_EQ(omu::sOk, Factory::CreateInstance(&locator_, &factory));
    factory_.Attach(factory);
    node_ = NewNode();
    EXPECT_EQ(omu::sOk, factory_->CreateDataStorage(node_.Get(), data_.Ref()));
  }

  // A fresh node of the medium under test.
  omu::objptr_t<omu::IStorage> NewNode(const char* path = "hkcu\\Software\\ZulData") {
    omu::objptr_t<omu::IStorage> node;
    if (GetParam() == Medium::kMemory) {
      // Detach followed by Attach moves the single reference into the interface pointer without
      // changing the count.
      node.Attach(test_support::MemoryStorage::CreateRoot().Detach());
      return node;
    }
    if (GetParam() == Medium::kJson) {
      using Factory = omu::Object<services::JsonStorageFactory, omu::LocatorObjectFactory>;
      Factory* factory = nullptr;
      EXPECT_EQ(omu::sOk, Factory::CreateInstance(&locator_, &factory));
      // The JSON and XML branches both use the fixture's one stream_, so a second node from
      // NewNode shares it with the first.
      EXPECT_EQ(omu::sOk, factory->CreateNew(&stream_, nullptr, node.Ref()));
      factory->Release();
      return node;
    }
    if (GetParam() == Medium::kXml) {
      using Factory = omu::Object<services::XmlStorageFactory2, omu::LocatorObjectFactory>;
      Factory* factory = nullptr;
      EXPECT_EQ(omu::sOk, Factory::CreateInstance(&locator_, &factory));
      const omu::types::string_t rootName("data");
      EXPECT_EQ(omu::sOk, factory->CreateNew(&stream_, &rootName, node.Ref()));
      factory->Release();
      return node;
    }
    using Factory = omu::Object<services::RegistryStorageFactory, omu::LocatorObjectFactory>;
    Factory* factory = nullptr;
    EXPECT_EQ(omu::sOk, Factory::CreateInstance(&locator_, &factory));
    // The cast selects the interface's CreateInstance, which takes a path, over the creator of the
    // same name called just above. This is the only branch that uses path.
    EXPECT_EQ(omu::sOk, static_cast<omu::IRegistryStorageFactory*>(factory)->CreateInstance(path, node.Ref(), true));
    static_cast<omu::IRegistryStorageFactory*>(factory)->Release();
    return node;
  }

  static std::u16string Key(const char16_t* text) { return std::u16string(text); }
  // Keys are passed as a pointer and a length in UTF-16 units without the terminator, so u"ab" is
  // sent with length 2.
  result_t Save(const std::u16string& key, const omu::detail::AnyDescrPtrBase& record) {
    return data_->Save(key.data(), static_cast<uint32>(key.size()), record);
  }
  result_t Load(const std::u16string& key, omu::detail::AnyDescrPtrBase& record) {
    return data_->Load(key.data(), static_cast<uint32>(key.size()), record);
  }
  result_t Contains(const std::u16string& key) { return data_->Contains(key.data(), static_cast<uint32>(key.size())); }
  result_t Remove(const std::u16string& key) { return data_->Remove(key.data(), static_cast<uint32>(key.size())); }
  // Asks the node directly and not the data storage, so it shows what reached the medium itself.
  uint32 NodeCount() {
    uint32 count = 0;
    EXPECT_EQ(omu::sOk, node_->GetNodesCount(&count));
    return count;
  }

  // Members are destroyed in reverse order, so the data storage, node and factory are released
  // before the locator, stream and sandbox they were built on. Keep this order when adding
  // members.
  test_support::RegistrySandbox sandbox_;
  test_support::MemoryIO stream_;
  Locator locator_;
  omu::objptr_t<omu::ISerializableDataStorageFactory> factory_;
  omu::objptr_t<omu::IStorage> node_;
  omu::objptr_t<omu::ISerializableDataStorage> data_;
};

}  // namespace dsfix
