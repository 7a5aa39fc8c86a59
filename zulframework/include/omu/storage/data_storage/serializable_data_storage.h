// omu::SerializableDataStorage: the data storage of
// omu/storage/data_storage/iserializable_data_storage.h, made by
// omu::SerializableDataStorageFactory as
// Object<SerializableDataStorage, LocatorObjectFactory>. It keeps the storage
// node and the storage serializer (counted) and the lock that it shares with
// its enumerators, which keep it alive with a reference.
//
// A record's node is removed with everything below it: when a storage refuses
// to remove a node that has child nodes of its own (the registry), the child
// nodes are removed first.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"
#include "omu/storage/data_storage/iserializable_data_storage.h"
#include "omu/sync/critical_section_guard.h"

namespace omu {

class SerializableDataStorage : public ISerializableDataStorage, public ObjectRootEx<StoreServiceStrategy> {
 public:
  // The service key under which locators offer the storage serializer.
  static constexpr uint32 kStorageSerializerKey = 0x79131e29;

  OMU_INTERFACE_MAP(ISerializableDataStorage)

  explicit SerializableDataStorage(IServiceLocator* locator) : ObjectRootEx(locator) {}

  // Keeps storage and looks up the serializer. REQUIRES: storage not null.
  result_t Init(IStorage* storage);

  result_t Load(const char16_t* name, uint32 length, detail::AnyDescrPtrBase& record) override;
  result_t Save(const char16_t* name, uint32 length, const detail::AnyDescrPtrBase& record) override;
  result_t Remove(const char16_t* name, uint32 length) override;
  result_t Contains(const char16_t* name, uint32 length) override;
  result_t CreateEnumerator(ISerializableDataStorageEnumerator** out) override;
  result_t Clear() override;

  // For the enumerators.
  sync::CriticalSection& lock() { return m_lock; }
  IStorage* storage() const { return m_storage.Get(); }
  IStorageSerializer* serializer() const { return m_serializer.Get(); }

 private:
  objptr_t<IStorageSerializer> m_serializer;
  objptr_t<IStorage> m_storage;
  sync::CriticalSection m_lock;
};

}  // namespace omu
