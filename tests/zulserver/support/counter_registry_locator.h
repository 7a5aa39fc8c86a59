// A service locator for tests that offers a counter registry (or nothing), and a
// registry that gives each registered shared counter storage of its own and
// remembers the counters by name, so the receivers' counters can be read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "omu/result_codes.h"
#include "omu/service_locator.h"
#include "zulframework/counters/counter_registry.h"

namespace zultest {

class RecordingCounterRegistry : public zulframework::snmp::ICounterRegistry {
 public:
  void Register(const std::string& name, zulframework::snmp::ICounter* counter) override {
    names.push_back(name);
    counters[name] = counter;
    counter->Attach(&storage[name]);
  }
  omu::uint64 Value(const std::string& name) { return counters.at(name)->Get(); }

  std::vector<std::string> names;
  std::map<std::string, zulframework::snmp::ICounter*> counters;
  std::map<std::string, omu::uint64> storage;
};

class CounterRegistryLocator : public omu::IServiceLocator {
 public:
  explicit CounterRegistryLocator(zulframework::snmp::ICounterRegistry* registry)
      : m_registry(registry) {}
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    *out = nullptr;
    if (iid != OMU_UUID_OF(zulframework::snmp::ICounterRegistry) || m_registry == nullptr)
      return omu::errNotImplemented;
    *out = m_registry;
    return omu::sOk;
  }

 private:
  zulframework::snmp::ICounterRegistry* m_registry;
};

}  // namespace zultest
