// omu::services::RootServiceLocator: the root of a component tree, the
// IServiceLocator that every framework service created under it receives.
//
// It owns an allocator and a tracer (its own, or taken from a base locator at
// creation), a meta-info provider, a class-factory registry, two service
// registries (built-in services, searched first; client services, searched
// last) and a proxy/stub factory registry. Init creates the thread manager and
// the built-in services of its table, and registers the timer's class
// factory; the timer is created on its first request. Attached locators
// (IServiceLocatorRegistry, reached through GetInterface only) are asked, in
// attachment order, for what the root does not hold.
//
// Created by class id through GenericObjectFactory<RootServiceLocator>: with a
// base locator, its memory comes from the base's allocator. The services hold
// references to the root, so the owner calls IShutdown::Shutdown before its
// last Release; a last Release that finds the root running shuts it down first.
// Shutdown refuses (0x8000006a, traced) on a thread of the root's own pool or
// thread manager, whose threads it waits for. It returns once the threads of
// the pool, the thread manager and the timer have ended (a task that never
// returns keeps it waiting; a timer that a client still holds keeps its thread
// until the client's last Release).
// GetInterface, AddServiceLocator and RemoveServiceLocator may run on any thread.
#pragma once

#include <atomic>

#include "omu/metainfo/serobj_sync_registrar.h"
#include "omu/registries/root_factory_registry.h"
#include "omu/registries/root_ps_factory_registry.h"
#include "omu/registries/root_services_registry.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/threading/ishutdown.h"
#include "omu/tracer.h"
#include "zulframework/locator/iservice_locator_registry.h"
#include "zulframework/locator/root_pool_thread_context.h"

namespace omu {
namespace services {

class RootServiceLocator : public IServiceLocator,
                           public IServiceLocatorRegistry,
                           public IShutdown,
                           public ObjectRootEx<NoServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x27c14243;

  // Finds a class factory by class id (0x80000043 for an unknown id).
  using ClassFactoryGetter = result_t (*)(uint32 classId, IObjectFactory** out);

  // One built-in service: created from getter's factory for classId, asked for
  // iid and registered under classId as its key. name is only traced.
  struct BuiltinServiceEntry {
    ClassFactoryGetter getter;
    uint32 iid;
    uint32 classId;
    const char* name;
  };

  enum State : int32 { kCreated = 0, kRunning = 2, kStopping = 3, kRegistriesReleased = 4, kShutDown = 5 };

  // Id 0 and IServiceLocator give the first face, IShutdown the third; no other.
  void* omuFindInterface(uint32 iid) noexcept;

  RootServiceLocator();
  ~RootServiceLocator() override;

  // The locator given at creation, kept (referenced) until destruction; Init
  // takes the allocator and the tracer from it.
  // REQUIRES: before Init.
  void SetBaseServiceLocator(IServiceLocator* base) noexcept;
  // The ten start steps; the code of the first failed one (the state stays
  // kCreated and everything made so far is released again).
  result_t Init();

  result_t GetInterface(uint32 iid, uint32 serviceKey, void** out) override;
  result_t AddServiceLocator(IServiceLocator* locator) override;
  result_t RemoveServiceLocator(IServiceLocator* locator) override;
  result_t Shutdown() override;

  int32 state() const noexcept { return m_state.load(); }

  // The nine built-in rows, in creation order.
  static const BuiltinServiceEntry* BuiltinServices(uint32* count) noexcept;
  // The service created before the rows: the thread manager the pool runs on.
  static const BuiltinServiceEntry& ThreadManagerService() noexcept;
  // The timer: its factory is registered by Init, the timer made on first demand.
  static const BuiltinServiceEntry& TimerService() noexcept;

 protected:
  // What InitServices creates; tests replace them to make rows fail.
  virtual const BuiltinServiceEntry* ServiceTable(uint32* count) const noexcept {
    return BuiltinServices(count);
  }
  virtual const BuiltinServiceEntry& ThreadManagerEntry() const noexcept {
    return ThreadManagerService();
  }
  virtual const BuiltinServiceEntry& TimerEntry() const noexcept { return TimerService(); }

 private:
  enum TimerState : uint32 { kTimerNotTried = 0, kTimerMade = 1, kTimerFailed = 2 };

  result_t InitSteps();
  result_t InitServices();
  // Creates, registers and constructs the thread manager; a failure is traced
  // and returned.
  result_t CreateThreadManager();
  // Initialises the pool created by its row.
  void StartThreadPool(IObject* pool);
  // Creates classId's object under this root, asks it for iid, registers the
  // factory (when registerFactory) and the service; a failure is traced at
  // level 300 with name and returned.
  result_t CreateServiceInstance(ClassFactoryGetter getter, uint32 iid, uint32 classId,
                                 const char* name, objptr_t<IObject>* out, bool registerFactory);
  void TraceServiceFailure(const char* name, result_t result) noexcept;
  result_t GetTimer(uint32 serviceKey, void** out);
  result_t AskAttachedLocators(uint32 iid, uint32 serviceKey, void** out);
  // Winds down the pool, the timer and the thread manager, then empties the
  // built-in registry.
  void ReleaseBaseServices() noexcept;
  void ReleaseAttachedLocators() noexcept;
  // Undoes a failed Init.
  void AbandonInit() noexcept;
  bool IsOwnPoolThread() const noexcept;
  bool IsOwnThreadManagerThread() noexcept;

  // Destroyed in reverse order of declaration.
  objptr_t<IServiceLocator> m_baseServiceLocator;
  AutoObject<SerobjSyncRegistrar> m_metaInfoProvider;
  objptr_t<IAllocator> m_allocator;
  objptr_t<ITracer> m_tracer;
  types::vector_t<objptr_t<IServiceLocator>> m_serviceLocators;
  sync::RWLock m_serviceLocatorListGuard;
  std::atomic<uint32> m_timerState{kTimerNotTried};
  sync::CriticalSection m_timerLock;
  std::atomic<int32> m_state{kCreated};
  RootPoolThreadContext m_poolContext;
  AutoObject<RootFactoryRegistry> m_rootFactoryRegistry;
  AutoObject<RootServicesRegistry> m_rootServicesRegistry;
  AutoObject<RootServicesRegistry> m_baseServicesRegistry;
  AutoObject<service::PSFactoryRegistry> m_proxyStubFactoryRegistry;
};

}  // namespace services

// Creation of the root: with a base locator an Object<RootServiceLocator,
// LocatorObjectFactory> on the base's allocator, else an
// Object<RootServiceLocator, SimpleObjectFactory>; then Init. A failed Init is
// traced at level 300 through the base's tracer (when there is a base), the
// object released, *out null and Init's code returned. On success *out gets
// the iid interface; a root whose query fails is shut down and released.
template <>
class GenericObjectFactory<services::RootServiceLocator> : public IObjectFactory,
                                                          public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IObjectFactory)

  result_t CreateInstance(IServiceLocator* base, uint32 iid, void** out) override;
};

}  // namespace omu
