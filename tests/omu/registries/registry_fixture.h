// Fakes of the registry tests: objects that count their references and are
// owned by the test, and a locator with a counting allocator and a capturing
// tracer.
#pragma once

#include <atomic>

#include "omu/object_factory.h"
#include "omu/remoting/ps_factory.h"
#include "omu/result_codes.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace registry_fixture {

// Implements I (an IObject) with a reference count that never destroys.
template <class I>
class Counted : public I {
 public:
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(I)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    *out = static_cast<I*>(this);
    return omu::sOk;
  }
  // References held by others.
  long refs() const { return refs_.load(); }

 private:
  std::atomic<long> refs_{0};
};

class FakeObjectFactory : public Counted<omu::IObjectFactory> {
 public:
  omu::result_t CreateInstance(omu::IServiceLocator*, omu::uint32, void**) override { return omu::errNotImplemented; }
};

class FakePSFactory : public Counted<omu::IPSFactory> {
 public:
  omu::result_t CreateProxy(omu::uint32, omu::IObject*, omu::uint32, omu::uint32, void**) override {
    return omu::errNotImplemented;
  }
  omu::result_t CreateStub(omu::uint32, omu::IObject*, omu::IObjectStub2**) override {
    return omu::errNotImplemented;
  }
};

struct OwnedServices {
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
};

class Locator : public OwnedServices, public test_support::TestLocator {
 public:
  Locator() : test_support::TestLocator(&allocator, &tracer) {}
};

}  // namespace registry_fixture
