// omu::IObjectStub2: the serving side of one exported object facet. The
// transport hands it each request that arrived for the facet's handle and
// sends back what it leaves in the reply vector.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/types/vector.h"

namespace omu {

struct IObjectStub2 : IObject {
  OMU_INTERFACE_ID(0x7b28a942);

  // Slot 3: serves method methodId with the request bytes [request, request +
  // requestSize) and fills *reply. connection is the transport's connection,
  // asked for the object manager and the marshal context.
  virtual result_t Invoke(uint16 methodId, const uint8* request, uint32 requestSize,
                          types::vector_t<uint8>* reply, IObject* connection) = 0;
  // Slot 4: the stub's controller; the stubs of this system carry none and answer 0.
  virtual result_t GetController() = 0;

 protected:
  ~IObjectStub2() = default;
};

}  // namespace omu
