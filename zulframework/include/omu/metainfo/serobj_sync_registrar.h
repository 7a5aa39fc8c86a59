// omu::SerobjSyncRegistrar: the root service locator's omu::IMetaInfoProvider,
// an ordered map from serialization id to descriptor under a reader/writer lock.
// Unlike the table registries it replaces the descriptor of an id registered
// again. It points at descriptors and never owns them. The root holds it as a
// static omu::AutoObject (with no locator) and calls Init() before first use.
#pragma once

#include <map>

#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/rtl/objbase.h"
#include "omu/sync/rwlock.h"

namespace omu {

class SerobjSyncRegistrar : public IMetaInfoProvider, public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IMetaInfoProvider)

  SerobjSyncRegistrar() = default;
  explicit SerobjSyncRegistrar(IServiceLocator* locator) : ObjectRootEx(locator) {}
  ~SerobjSyncRegistrar() override = default;

  // Creates the lock's semaphores; the mapped Win32 error on failure.
  result_t Init() { return m_lock.Create(); }
  result_t CompleteConstruction() { return Init(); }

  result_t GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) override;
  // Creates or overwrites the entry of the descriptor's id.
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) override;
  // The same under the given id (not compared with the descriptor's own).
  result_t RegisterMetaInfoById(uint32 serializationId, const SerObjDescriptor* descriptor) override;

 private:
  result_t Store(uint32 serializationId, const SerObjDescriptor* descriptor);

  // Destroyed in reverse: the lock, then the map's nodes, then (in the base) the locator.
  std::map<uint32, const SerObjDescriptor*> m_map;
  sync::RWLock m_lock;
};

}  // namespace omu
