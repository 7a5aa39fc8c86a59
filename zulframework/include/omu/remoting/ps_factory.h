// omu::IPSFactory: makes the proxies and stubs of one interface.
#pragma once

#include "omu/remoting/object_stub.h"

namespace omu {

struct IPSFactory : IObject {
  OMU_INTERFACE_ID(0x9c6d308a);

  // Slot 3: a proxy of interface iid for the remote object of the 64-bit handle
  // (two halves, low first) reached over connection; *out = the interface
  // face with a count of 1. 0x80000046 for a null out or connection,
  // 0x80000001 for an iid this factory does not make.
  virtual result_t CreateProxy(uint32 iid, IObject* connection, uint32 handleLow, uint32 handleHigh,
                               void** out) = 0;
  // Slot 4: a stub serving target for interface iid; the stub references the
  // target. 0x80000046 for a null out or target, 0x80000001 for another iid.
  virtual result_t CreateStub(uint32 iid, IObject* target, IObjectStub2** out) = 0;

 protected:
  ~IPSFactory() = default;
};

}  // namespace omu
