// omu::MetaInfoRegistryBase: an id-sorted table of record descriptors behind
// omu::IStructMetaInfoRegistry (first face) and omu::IMetaInfoProvider (second
// face), guarded by a reader/writer lock. The provider face shares the first
// face's GetMetaInfo and RegisterMetaInfo, so an override applies to both.
//
// The registry keeps its creating locator, allocator and tracer; it points at
// descriptors and never owns them. A duplicate id is refused with 0x8000004d
// and traced at level 300; the registered entry stays. Init() makes the lock's
// semaphores and must succeed before first use (the creators call it).
#pragma once

#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/rtl/objbase.h"
#include "omu/sync/rwlock.h"
#include "omu/types/vector.h"

namespace omu {

class MetaInfoRegistryBase : public IStructMetaInfoRegistry,
                             public IMetaInfoProvider,
                             public ObjectRootEx<StoreServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IStructMetaInfoRegistry, IMetaInfoProvider)

  explicit MetaInfoRegistryBase(IServiceLocator* locator);
  ~MetaInfoRegistryBase() override;

  // Creates the lock's semaphores; the mapped Win32 error on failure.
  result_t Init();
  result_t CompleteConstruction() { return Init(); }

  result_t GetIds(types::vector_t<uint32>& ids) override;
  result_t GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) override;
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) override;
  result_t UnregisterMetaInfo(uint32 serializationId) override;
  // 0x80000046 unless serializationId is the descriptor's own id.
  result_t RegisterMetaInfoById(uint32 serializationId, const SerObjDescriptor* descriptor) override;

 protected:
  struct Entry {
    uint32 serializationId;
    const SerObjDescriptor* descriptor;
  };

  // Inserts in id order: 0, or 0x8000004d (traced) when the id is present.
  // REQUIRES: the caller holds the exclusive lock; descriptor not null.
  result_t InsertMetaInfo(const SerObjDescriptor* descriptor);
  // The own table's descriptor of an id, or null. REQUIRES: the caller holds the lock.
  const SerObjDescriptor* FindOwn(uint32 serializationId) const noexcept;

  sync::RWLock& lock() noexcept { return m_lock; }

 private:
  types::vector_t<Entry> m_table;
  sync::RWLock m_lock;
};

}  // namespace omu
