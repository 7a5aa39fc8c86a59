// omu::remoting::StubBase<I, NoController<I>>: the base of every generated stub:
// the IObjectStub2 face, the AbstractStub part and the target (an I, kept as
// its IObject face and referenced). Stubs are Object<Stub, LocatorObjectFactory>
// objects: the last Release releases the target, the serializer, the locator,
// allocator and tracer and returns the memory to the owner's allocator. A stub
// answers QueryInterface for 0 and IObjectStub2 only.
#pragma once

#include "omu/remoting/abstract_stub.h"
#include "omu/remoting/object_stub.h"
#include "omu/rtl/interface_map.h"

namespace omu {
namespace remoting {

// The stubs of this system carry no controller.
template <class I>
struct NoController {};

template <class I, class Controller = NoController<I>>
class StubBase : public IObjectStub2, public AbstractStub {
 public:
  OMU_INTERFACE_MAP(IObjectStub2)

  explicit StubBase(IServiceLocator* owner) : AbstractStub(owner) {}
  ~StubBase() override {
    if (m_target) m_target->Release();
  }

  result_t GetController() override { return sOk; }

  // Keeps target's I face (referenced): 0x80000046 for null, the query's
  // failure when target is no I.
  result_t SetTarget(IObject* target) {
    if (!target) return errInvalidArgument;
    I* face = nullptr;
    const result_t result = target->QueryInterface(OMU_UUID_OF(I), reinterpret_cast<void**>(&face));
    if (Failed(result)) return result;
    if (!face) return errNoInterface;
    if (m_target) m_target->Release();
    m_target = static_cast<IObject*>(face);
    return sOk;
  }

 protected:
  IObject* target() const noexcept { return m_target; }

 private:
  IObject* m_target = nullptr;
};

}  // namespace remoting
}  // namespace omu
