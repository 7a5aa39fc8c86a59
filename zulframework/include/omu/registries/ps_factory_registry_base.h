// omu::PSFactoryRegistryBase: an iid-sorted table of proxy/stub factories under
// a reader/writer lock, the form in which a module lists its factories.
//
// Each entry holds a factory registered as an object, or a creator function
// that makes the factory on first demand (with the registry's own locator);
// the first factory stored for an entry is kept until the entry goes. Creators
// run with no lock held, so two threads may both run one for the same iid: the
// first stored factory wins and the other is released. Init must succeed
// before first use. No operation lets an exception out.
#pragma once

#include "omu/registries/ps_factory_registry_interfaces.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/rwlock.h"
#include "omu/types/vector.h"

namespace omu {

class PSFactoryRegistryBase : public IPSFactoryRegistry2, public ObjectRootEx<StoreServiceStrategy> {
 public:
  // Makes the factory of one interface into *out (referenced for the caller).
  using Creator = result_t (*)(IServiceLocator* locator, IPSFactory** out);

  OMU_INTERFACE_MAP(IPSFactoryRegistry2, IPSFactoryRegistry)

  explicit PSFactoryRegistryBase(IServiceLocator* locator);
  ~PSFactoryRegistryBase() override;

  // Creates the lock's semaphores; the mapped Win32 error on failure.
  result_t Init();

  // 0x80000046 for a null factory; 0x8000004d for an iid already present.
  result_t RegisterFactory(uint32 iid, IPSFactory* factory) override;
  // 0x8000004c when absent; the factory is released after the lock is left.
  result_t UnregisterFactory(uint32 iid) override;
  // 0x8000004c when absent; 0x8000006a for an entry with neither factory nor
  // creator; a creator's failure is passed on.
  result_t GetFactory(uint32 iid, IPSFactory** out) override;
  result_t GetIds(types::vector_t<uint32>& iids) override;

 protected:
  // Adds an entry (creator and factory may each be null) in iid order:
  // 0x8000004d when the iid is present, the table unchanged.
  // REQUIRES: the caller holds the exclusive lock.
  result_t InsertFactory(uint32 iid, Creator creator, IPSFactory* factory);

  sync::RWLock& lock() noexcept { return m_lock; }

 private:
  struct Entry {
    uint32 iid;
    Creator creator;
    objptr_t<IPSFactory> factory;
  };

  types::vector_t<Entry> m_table;
  sync::RWLock m_lock;
};

}  // namespace omu
