/*
 * Fills the registry at construction with creators for three built-in interfaces; their factories
 * are made later, when the base class's GetFactory first needs them.
 */
#include "omu/registries/omu_service_ps_factory_registry.h"

#include "omu/remoting/async_operation_controller_ps.h"
#include "omu/remoting/scheduler_ps.h"
#include "omu/remoting/service_locator_ps.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"

namespace omu {

result_t OmuServicePSFactoryRegistry::CompleteConstruction() {
  result_t result = Init();
  if (Failed(result)) return result;
  struct Row {
    uint32 iid;
    Creator creator;
  };
  const Row rows[] = {
      {OMU_UUID_OF(IServiceLocator), &remoting::ServiceLocatorPSFactory::Create},
      {OMU_UUID_OF(scheduler::IScheduler), &scheduler::IScheduler_PSDeclarations::PSFactory::Create},
      {OMU_UUID_OF(IAsyncOperationController), &IAsyncOperationController_PSDeclarations::PSFactory::Create},
  };
  return ResultBoundary([&] {
    // InsertFactory does no locking of its own, so the exclusive lock covers the whole loop. Init
    // must have created that lock beforehand.
    sync::ExclusiveLockGuard guard(lock());
    for (const Row& row : rows) {
      result = InsertFactory(row.iid, row.creator, nullptr);
      if (Failed(result)) return result;
    }
    return sOk;
  });
}

}  // namespace omu
