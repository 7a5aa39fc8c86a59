// omu::remoting::AbstractStub: the serving side common to every stub. It keeps
// the owner locator with its allocator and tracer, and a binary serializer
// (referenced, fetched by SetUp), and serves calls: InvokeAbstractedMethod for
// ordinary methods, InvokeSpecialMethod for the built-in method 1000
// (QueryInterface) and for every unknown id (0x80000057).
//
// Result rules as for the proxies: errRemoteCallFailed (0x80010224) for
// failures on the request side, errRemoteReplyFailed (0x80010226) on the reply
// side. Failures are traced at level 800.
//
// REQUIRES (both Invoke forms): a non-null connection offers
// IRemotingObjectManager and IRemotingMarshalContext; target not null.
#pragma once

#include "omu/remoting/arguments_abstraction.h"
#include "omu/rtl/object_root.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "omu/types/vector.h"

namespace omu {
namespace remoting {

class AbstractStub : public ObjectRootEx<StoreServiceStrategy> {
 public:
  explicit AbstractStub(IServiceLocator* owner);
  ~AbstractStub() override;

  // Asks the owner locator for the binary serializer; its failure is returned.
  result_t SetUp();

  result_t InvokeAbstractedMethod(const CallId& call, IArgumentsAbstraction& arguments, const uint8* request,
                                  uint32 requestSize, types::vector_t<uint8>* reply, IObject* connection,
                                  IObject* target);
  // Method 1000: the reply is exactly 12 bytes {result, facet handle}, preset to
  // {0x80010224, 0}; a request shorter than 4 bytes leaves the preset.
  result_t InvokeSpecialMethod(const CallId& call, const uint8* request, uint32 requestSize,
                               types::vector_t<uint8>* reply, IObject* connection, IObject* target);

 private:
  IBinarySerializer* m_serializer = nullptr;
};

}  // namespace remoting
}  // namespace omu
