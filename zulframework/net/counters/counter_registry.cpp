/*
 * Registers a list of named counters with the registry found through the service locator, or
 * returns false and registers none.
 */
#include "zulframework/counters/counter_registry.h"

namespace zulframework {
namespace snmp {

bool RegisterCounters(omu::IServiceLocator* locator, std::initializer_list<NamedCounter> counters) {
  if (locator == nullptr) return false;
  void* found = nullptr;
  if (omu::Failed(locator->GetInterface(OMU_UUID_OF(ICounterRegistry), OMU_SERVICEKEY_ANY, &found)) ||
      found == nullptr)
    return false;
  // The cast from void* holds because the lookup asked for the UUID of ICounterRegistry.
  auto* registry = static_cast<ICounterRegistry*>(found);
  for (const NamedCounter& c : counters) registry->Register(c.first, c.second);
  return true;
}

}  // namespace snmp
}  // namespace zulframework
