// zulframework::snmp::ICounterRegistry: a store of named statistics counters
// that a service locator may offer (interface id 0xcbf39369). The receivers look
// it up once when they are built and register their counters with it; without
// one, their counters stay unbound. The registry is a plain interface: the
// receivers neither count nor release it.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "omu/service_locator.h"
#include "zulframework/counters/counter.h"

namespace zulframework {
namespace snmp {

class ICounterRegistry {
 public:
  static constexpr omu::uint32 omuInterfaceId = 0xcbf39369;

  virtual void Register(const std::string& name, ICounter* counter) = 0;

 protected:
  ~ICounterRegistry() = default;
};

using NamedCounter = std::pair<const char*, ICounter*>;

// Asks locator for a counter registry (key 0) and, when it offers one, registers
// the counters in the given order. Returns whether a registry was found.
bool RegisterCounters(omu::IServiceLocator* locator, std::initializer_list<NamedCounter> counters);

}  // namespace snmp
}  // namespace zulframework
