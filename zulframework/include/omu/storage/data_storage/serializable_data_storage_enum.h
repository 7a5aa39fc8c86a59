// omu::SerializableDataStorageEnum: an enumerator over the records of one
// omu::SerializableDataStorage, made by its CreateEnumerator as
// Object<SerializableDataStorageEnum, LocatorObjectFactory>. It holds a
// reference to its data storage, whose lock guards every call, so the data
// storage may be released first.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/data_storage/serializable_data_storage.h"

namespace omu {

class SerializableDataStorageEnum : public ISerializableDataStorageEnumerator,
                                    public ObjectRootEx<StoreServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(ISerializableDataStorageEnumerator)

  explicit SerializableDataStorageEnum(IServiceLocator* locator) : ObjectRootEx(locator) {}

  // REQUIRES: owner not null; called once, before any other call.
  void Init(SerializableDataStorage* owner);

  result_t Reset() override;
  result_t Next() override;
  result_t GetName(types::u16string_t* name) override;
  result_t GetObject(types::u16string_t* name, detail::AnyDescrPtrBase& record) override;

 private:
  static constexpr uint32 kBeforeFirst = 0xFFFFFFFF;

  objptr_t<SerializableDataStorage> m_owner;
  uint32 m_cursor = kBeforeFirst;
};

}  // namespace omu
