// Fixtures of the remote-call tests: a controller target that records its
// calls, the module's proxy/stub factory list over a remoting locator
// (optionally behind a global registry with one more factory), and an
// in-process loopback through which every call crosses as bytes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "omu/registries/omu_service_ps_factory_registry.h"
#include "omu/registries/ps_factory_registry_impl.h"
#include "omu/remoting/transport.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/threading/iasync_operation_controller.h"
#include "support/loopback_transport.h"
#include "support/remoting_locator.h"

namespace remoting_fixture {

using test_support::Bytes;

// A task handle whose answers the test sets. It also offers IServiceLocator
// (finding nothing) and IExtra, a face without proxies, so that remote
// QueryInterface finds more than the controller.
struct IExtra : omu::IObject {
  OMU_INTERFACE_ID(0x00e7e7e7);
};

class FakeController : public omu::IAsyncOperationController, public omu::IServiceLocator, public IExtra {
 public:
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid == 0 || iid == OMU_UUID_OF(omu::IAsyncOperationController)) {
      *out = static_cast<omu::IAsyncOperationController*>(this);
    } else if (iid == OMU_UUID_OF(omu::IServiceLocator)) {
      *out = static_cast<omu::IServiceLocator*>(this);
    } else if (iid == OMU_UUID_OF(IExtra)) {
      *out = static_cast<IExtra*>(this);
    } else {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32, omu::uint32, void** out) override {
    *out = nullptr;
    return omu::errNoInterface;
  }
  omu::result_t Wait() override {
    ++waits;
    return Answer();
  }
  omu::result_t WaitFor(omu::uint32 milliseconds) override {
    timeouts.push_back(milliseconds);
    return Answer();
  }
  omu::result_t Cancel() override {
    ++cancels;
    return Answer();
  }

  omu::result_t Answer() {
    if (throws) throw std::runtime_error("task failed");
    return answer;
  }

  omu::result_t answer = omu::sOk;
  bool throws = false;
  int waits = 0;
  int cancels = 0;
  std::vector<omu::uint32> timeouts;
  std::atomic<long> refs{0};
};

// The module list, a loopback over it and a controller exported through it.
class RemotingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseObjects_ = omu::detail::GetModuleObjectCount();
    omu::Object<omu::OmuServicePSFactoryRegistry, omu::LocatorObjectFactory>* list = nullptr;
    ASSERT_EQ(omu::CreateAndInit<omu::OmuServicePSFactoryRegistry>(&locator_, &list), omu::sOk);
    list_.Attach(list);
    loopback_ = std::make_unique<test_support::Loopback>(list_.Get());
  }

  void TearDown() override {
    loopback_.reset();
    global_.Reset();
    list_.Reset();
    locator_.Clear();
    EXPECT_EQ(controller_.refs.load(), 0);
    EXPECT_EQ(locator_.allocator().live(), 0);
    EXPECT_EQ(omu::detail::GetModuleObjectCount(), baseObjects_);
  }

  // Replaces the loopback by one over a global registry that serves the
  // module list plus factory for iid, a face the list has no proxies for.
  // Call through ASSERT_NO_FATAL_FAILURE.
  void ServeThroughGlobalRegistry(omu::uint32 iid, omu::IPSFactory* factory) {
    omu::Object<omu::services::PSFactoryRegistryImpl, omu::LocatorObjectFactory>* global = nullptr;
    ASSERT_EQ(omu::CreateAndInit<omu::services::PSFactoryRegistryImpl>(&locator_, &global), omu::sOk);
    global_.Attach(global);
    omu::objptr_t<omu::IGlobalPSFactoryRegistry> modules;
    ASSERT_EQ(global_->QueryInterface(OMU_UUID_OF(omu::IGlobalPSFactoryRegistry), modules.RefVoid()), omu::sOk);
    ASSERT_EQ(modules->Register(list_.Get()), omu::sOk);
    ASSERT_EQ(global_->RegisterFactory(iid, factory), omu::sOk);
    loopback_ = std::make_unique<test_support::Loopback>(global_.Get());
  }

  test_support::LoopbackConnection& connection() { return loopback_->connection; }
  test_support::LoopbackObjectManager& manager() { return loopback_->manager; }
  test_support::HandleTable& table() { return loopback_->table; }

  omu::uint64 Export(omu::uint32 iid, omu::IObject* object) {
    omu::uint64 handle = 0;
    EXPECT_EQ(manager().CreateStubHandle(iid, object, &handle), omu::sOk);
    return handle;
  }

  template <class I>
  omu::objptr_t<I> ProxyOf(omu::uint64 handle) {
    omu::objptr_t<I> proxy;
    EXPECT_EQ(manager().CreateProxy(static_cast<omu::uint32>(handle), static_cast<omu::uint32>(handle >> 32),
                                    connection().face(), OMU_UUID_OF(I), proxy.RefVoid()),
              omu::sOk);
    return proxy;
  }

  // A proxy of the fake controller, its handle in *handle.
  omu::objptr_t<omu::IAsyncOperationController> ControllerProxy(omu::uint64* handle = nullptr) {
    const omu::uint64 exported = Export(OMU_UUID_OF(omu::IAsyncOperationController),
                                        static_cast<omu::IAsyncOperationController*>(&controller_));
    if (handle) *handle = exported;
    return ProxyOf<omu::IAsyncOperationController>(exported);
  }

  omu::objptr_t<omu::IPSFactory> FactoryOf(omu::uint32 iid) {
    omu::objptr_t<omu::IPSFactory> factory;
    EXPECT_EQ(list_->GetFactory(iid, factory.Ref()), omu::sOk);
    return factory;
  }

  // Sets the reply of every call of methodId to bytes.
  void ReplyWith(omu::uint32 methodId, Bytes bytes) {
    connection().rewriteReply = [methodId, bytes](omu::uint32 id, omu::types::vector_t<omu::uint8>& reply) {
      if (id == methodId) reply.assign(bytes.begin(), bytes.end());
    };
  }

  test_support::CapturingTracer& tracer() { return locator_.tracer(); }

  omu::uint32 baseObjects_ = 0;
  FakeController controller_;
  test_support::RemotingLocator locator_;
  omu::objptr_t<omu::IPSFactoryRegistry2> list_;
  // Set by ServeThroughGlobalRegistry.
  omu::objptr_t<omu::IPSFactoryRegistry> global_;
  std::unique_ptr<test_support::Loopback> loopback_;
};

// The 12-byte reply {result, handle} of the built-in methods.
inline Bytes HandleReply(omu::uint32 result, omu::uint64 handle, std::size_t size = 12) {
  Bytes bytes(12);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<omu::uint8>(result >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<omu::uint8>(handle >> (8 * i));
  bytes.resize(size);
  return bytes;
}

inline Bytes ToBytes(const omu::types::vector_t<omu::uint8>& v) { return Bytes(v.begin(), v.end()); }

}  // namespace remoting_fixture
