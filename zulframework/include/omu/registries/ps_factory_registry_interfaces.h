// Registries of proxy/stub factories, by interface id.
//
// omu::IPSFactoryRegistry registers and finds one omu::IPSFactory per interface
// id; omu::IPSFactoryRegistry2 adds the list of ids it serves (a module's list
// of factories); omu::IGlobalPSFactoryRegistry gathers module lists. Every
// registry references the factories and modules it holds.
#pragma once

#include "omu/remoting/ps_factory.h"
#include "omu/types/vector.h"

namespace omu {

struct IPSFactoryRegistry : IObject {
  OMU_INTERFACE_ID(0x75d05098);

  // Slot 3.
  virtual result_t RegisterFactory(uint32 iid, IPSFactory* factory) = 0;
  // Slot 4.
  virtual result_t UnregisterFactory(uint32 iid) = 0;
  // Slot 5: *out = the factory, referenced.
  virtual result_t GetFactory(uint32 iid, IPSFactory** out) = 0;

 protected:
  ~IPSFactoryRegistry() = default;
};

struct IPSFactoryRegistry2 : IPSFactoryRegistry {
  OMU_INTERFACE_ID(0xa96f285b);

  // Slot 6: iids = the interface ids served, ascending.
  virtual result_t GetIds(types::vector_t<uint32>& iids) = 0;

 protected:
  ~IPSFactoryRegistry2() = default;
};

struct IGlobalPSFactoryRegistry : IObject {
  OMU_INTERFACE_ID(0x3e301f74);

  // Slot 3: adds a module list (referenced); 0x8000004d when already there.
  virtual result_t Register(IPSFactoryRegistry2* module) = 0;
  // Slot 4: removes it; 0x8000004c when absent.
  virtual result_t Unregister(IPSFactoryRegistry2* module) = 0;

 protected:
  ~IGlobalPSFactoryRegistry() = default;
};

}  // namespace omu
