/*
 * Builds the root service locator and takes it apart again when building fails. Init runs
 * InitSteps in a fixed order: list guard, allocator and tracer, metainfo provider, registries,
 * then the built-in services; the state becomes kRunning only at the end. A service goes through
 * CreateServiceInstance, which finds the class factory, creates the object and registers it where
 * GetInterface will look. A failed service is traced and left out, but a failed step, the timer's
 * factory included, makes Init call AbandonInit.
 */
#include "zulframework/locator/root_service_locator.h"

#include <iomanip>

#include "omu/alloc/alloc_std.h"
#include "omu/module/class_lookup.h"
#include "omu/rtl/check.h"
#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/query_interface_cast.h"
#include "omu/rtl/result_boundary.h"
#include "omu/threading/ithread_manager.h"
#include "omu/threading/ithread_pool.h"
#include "omu/trace/trace.h"
#include "omu/tracer/tracer_impl.h"

namespace omu {
namespace services {
namespace {

// The root's thread manager: enough threads for the pool and the callers that
// borrow from it; parked threads end after a minute.
constexpr ThreadManagerSettings kThreadManagerSettings = {64, 60000};
// One worker is kept as the minimum, and the idle limit equals the manager's limit for parked
// threads, 60000 ms or one minute.
constexpr uint32 kPoolMinimumThreads = 1;
constexpr uint32 kPoolMaxIdleTimeout = 60000;

// A negative result of an Init step ends Init with the step's message.
void CheckStep(result_t result, const char* expression, int32 line) {
  detail::CheckSucceeded(result, expression, __FILE__, line);
}

// An interface that a call reported as found must not be null.
result_t Found(result_t result, const void* pointer) {
  return Succeeded(result) && !pointer ? errNoInterface : result;
}

}  // namespace

RootServiceLocator::RootServiceLocator() : m_poolContext(this) {}

// An Init that failed never reached kRunning and has already been undone by AbandonInit, so only a
// running root is shut down here.
RootServiceLocator::~RootServiceLocator() {
  if (m_state.load() == kRunning) Shutdown();
}

void* RootServiceLocator::omuFindInterface(uint32 iid) noexcept {
  if (iid == 0 || iid == OMU_UUID_OF(IServiceLocator)) return static_cast<IServiceLocator*>(this);
  if (iid == OMU_UUID_OF(IShutdown)) return static_cast<IShutdown*>(this);
  return nullptr;
}

// Has to come before Init, which uses the base to choose between borrowing and creating the
// allocator and tracer.
void RootServiceLocator::SetBaseServiceLocator(IServiceLocator* base) noexcept {
  m_baseServiceLocator = base;
}

result_t RootServiceLocator::Init() {
  const result_t result = ResultBoundary([&] { return InitSteps(); });
  if (Failed(result)) AbandonInit();
  return result;
}

result_t RootServiceLocator::InitSteps() {
  CheckStep(m_serviceLocatorListGuard.Create(), "m_serviceLocatorListGuard.Create()", __LINE__);
  if (m_baseServiceLocator) {
    const result_t allocator = m_baseServiceLocator->GetInterface(
        OMU_UUID_OF(IAllocator), OMU_SERVICEKEY_ANY, m_allocator.RefVoid());
    // Found turns a success with a null pointer into errNoInterface, so a base that gives no
    // allocator stops Init here.
    CheckStep(Found(allocator, m_allocator.Get()),
              "m_baseServiceLocator->GetInterface(OMU_UUID_OF(IAllocator), OMU_SERVICEKEY_ANY, "
              "(ptr_t*)m_allocator.Ref())",
              __LINE__);
    const result_t tracer = m_baseServiceLocator->GetInterface(OMU_UUID_OF(ITracer), OMU_SERVICEKEY_ANY,
                                                               m_tracer.RefVoid());
    CheckStep(Found(tracer, m_tracer.Get()),
              "m_baseServiceLocator->GetInterface(OMU_UUID_OF(ITracer), OMU_SERVICEKEY_ANY, "
              "(ptr_t*)m_tracer.Ref())",
              __LINE__);
  } else {
    // The allocator comes first because the tracer gets this root as its creator, and a request
    // for IAllocator would give errInvalidState while m_allocator is empty.
    CheckStep(Object<AllocStd, SimpleObjectFactory>::CreateInstance(nullptr, m_allocator.Ref()),
              "(Object<AllocStd, SimpleObjectFactory>::CreateInstance(NULL, m_allocator.Ref()))",
              __LINE__);
    // The tracer has no channel yet: it refuses every message until one is set.
    CheckStep(CreateAndInit<tracer::TracerImpl, SimpleObjectFactory>(this, m_tracer.Ref()),
              "(Object<tracer::TracerImpl, SimpleObjectFactory>::CreateInstance(this, m_tracer.Ref()))",
              __LINE__);
  }
  CheckStep(m_metaInfoProvider.Init(), "m_metaInfoProvider.Init()", __LINE__);
  // The registries are handed this root, which can by now answer for its allocator, tracer and
  // metainfo provider.
  CheckStep(m_rootFactoryRegistry.Init(this), "m_rootFactoryRegistry.Init(this)", __LINE__);
  CheckStep(m_baseServicesRegistry.Init(this), "m_baseServicesRegistry.Init(this)", __LINE__);
  CheckStep(m_rootServicesRegistry.Init(this), "m_rootServicesRegistry.Init(this)", __LINE__);
  CheckStep(m_proxyStubFactoryRegistry.Init(this), "m_proxyStubFactoryRegistry.Init(this)", __LINE__);
  CheckStep(InitServices(), "InitServices()", __LINE__);
  // Set last, because the destructor takes kRunning to mean that there is a complete root to shut
  // down.
  m_state.store(kRunning);
  return sOk;
}

result_t RootServiceLocator::InitServices() {
  // The pool borrows its workers from the thread manager, so the manager comes
  // first and a pool without one is not created.
  const result_t manager = CreateThreadManager();
  uint32 count = 0;
  const BuiltinServiceEntry* rows = ServiceTable(&count);
  for (uint32 i = 0; i < count; ++i) {
    const BuiltinServiceEntry& row = rows[i];
    const bool isPool = row.iid == OMU_UUID_OF(IThreadPool);
    if (isPool && Failed(manager)) {
      // The pool is skipped because of the manager, so the manager's error is traced under the
      // pool's name.
      TraceServiceFailure(row.name, manager);
      continue;
    }
    // A failed row is traced; the rows after it do not depend on it.
    objptr_t<IObject> service;
    if (Failed(CreateServiceInstance(row.getter, row.iid, row.classId, row.name, &service, true))) {
      continue;
    }
    // A pool that does not start is only traced; it stays registered and Init goes on.
    if (isPool) StartThreadPool(service.Get());
  }
  // Without the timer's factory the root does not start.
  const BuiltinServiceEntry& timer = TimerEntry();
  objptr_t<IObjectFactory> timerFactory;
  // Only the factory is fetched now; GetTimer creates the timer itself on the first request.
  result_t result = timer.getter(timer.classId, timerFactory.Ref());
  if (Succeeded(result)) result = m_rootFactoryRegistry.RegisterFactory(timer.classId, timerFactory.Get());
  // InitSteps turns this failure into a failed Init, so AbandonInit calls ReleaseBaseServices a
  // second time.
  if (Failed(result)) ReleaseBaseServices();
  return result;
}

result_t RootServiceLocator::CreateThreadManager() {
  const BuiltinServiceEntry& entry = ThreadManagerEntry();
  objptr_t<IObject> manager;
  result_t result =
      CreateServiceInstance(entry.getter, entry.iid, entry.classId, entry.name, &manager, true);
  if (Failed(result)) return result;
  objptr_t<IThreadManagerConstruct> construct;
  result = manager ? manager->QueryInterface(OMU_UUID_OF(IThreadManagerConstruct), construct.RefVoid())
                   : errNoInterface;
  if (Succeeded(result)) result = construct->Construct(&kThreadManagerSettings);
  if (Succeeded(result)) return sOk;
  TraceServiceFailure(entry.name, result);
  // CreateServiceInstance has already registered the manager; without this, lookups would find one
  // whose Construct did not succeed.
  m_baseServicesRegistry.UnregisterService(entry.classId);
  return result;
}

void RootServiceLocator::StartThreadPool(IObject* service) {
  objptr_t<IThreadPool> pool = query_interface_cast<IThreadPool>(service);
  ThreadPoolParams params;
  // Reading the parameters first keeps the pool's own values for the fields not set below.
  pool->GetParams(&params);
  params.MinimumThreads = kPoolMinimumThreads;
  params.MaxIdleTimeout = kPoolMaxIdleTimeout;
  // The context marks a worker thread with this root when it starts, and IsCallingFromPool
  // compares that mark.
  const result_t started = pool->Init(&params, &m_poolContext);
  if (Failed(started)) {
    OMU_TRACE(m_tracer, 300) << "RootServiceLocator\tInitServices(): the thread pool did not start: 0x"
                             << std::hex << std::setw(8) << std::setfill('0')
                             << static_cast<uint32>(started);
  }
}

result_t RootServiceLocator::CreateServiceInstance(ClassFactoryGetter getter, uint32 iid,
                                                   uint32 classId, const char* name,
                                                   objptr_t<IObject>* out, bool registerFactory) {
  objptr_t<IObjectFactory> factory;
  result_t result = getter(classId, factory.Ref());
  result = Found(result, factory.Get());
  objptr_t<IObject> object;
  if (Succeeded(result)) {
    result = factory->CreateInstance(this, iid, object.RefVoid());
    result = Found(result, object.Get());
  }
  if (Failed(result)) {
    TraceServiceFailure(name, result);
    return result;
  }
  // False for the timer, whose factory InitServices has registered already.
  if (registerFactory) m_rootFactoryRegistry.RegisterFactory(classId, factory.Get());
  // The pointers &iid and &iid + 1 bound a range of one, so the object is registered under its
  // class id for that single interface.
  m_baseServicesRegistry.RegisterService(classId, &iid, &iid + 1, object.Get());
  *out = std::move(object);
  return sOk;
}

void RootServiceLocator::TraceServiceFailure(const char* name, result_t result) noexcept {
  OMU_TRACE(m_tracer, 300) << "RootServiceLocator\tCreateServiceInstance(): Can't create service '"
                           << (name ? name : "(null)") << "' instance: 0x" << std::hex
                           << std::setw(8) << std::setfill('0') << static_cast<uint32>(result);
}

// The tracer is released last, so that a request for ITracer during the earlier releases is still
// answered.
void RootServiceLocator::AbandonInit() noexcept {
  ReleaseBaseServices();
  m_rootFactoryRegistry.Clear();
  m_rootServicesRegistry.Clear();
  m_proxyStubFactoryRegistry.Clear();
  // A tracer made by the root holds the root: releasing it lets the creator's
  // release destroy the root.
  m_tracer.Reset();
}

}  // namespace services
}  // namespace omu
