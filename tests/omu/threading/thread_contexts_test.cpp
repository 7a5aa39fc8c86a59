/*
 * Covers the small per-thread parts of the threading module: the shared context slot, the
 * generator that wraps a thread context's callbacks, the file-system redirection contexts, the
 * runnable thread body and the ids of the settings records. The fixture's locator hands its
 * allocator and tracer to the objects under test, and where a test compares allocations with frees
 * it does so after the last release. The remaining tests need no locator and use the code
 * directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "omu/rtl/object.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/threading/fs_redirection_contexts.h"
#include "omu/threading/thread_pool1_context_generator.h"
#include "omu/threading/thread_pool_params.h"
#include "omu/threading/thread_runnable.h"
#include "omu/threading/thread_settings.h"
#include "omu/threading/thread_shared_context_provider.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/patience.h"
#include "support/service_map_locator.h"
#include "win32/handle.h"
#include "win32/thread.h"

namespace {

class ThreadContextsTest : public ::testing::Test {
 protected:
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  // Declared last because it is given pointers to the two members above; it is also destroyed
  // first.
  test_support::ServiceMapLocator locator_{&allocator_, &tracer_};
};

TEST_F(ThreadContextsTest, SharedContextLivesFromTheFirstAcquireToTheLastRelease) {
  omu::services::ThreadSharedContextProvider* provider = nullptr;
  // The extra parentheses keep the commas between the template arguments from splitting the
  // macro's arguments.
  ASSERT_EQ((omu::Object<omu::services::ThreadSharedContextProvider,
                         omu::LocatorObjectFactory>::CreateInstance(&locator_, &provider)),
            omu::sOk);
  omu::IThreadSharedContext* slot = nullptr;
  ASSERT_EQ(provider->Acquire(&slot), omu::sOk);
  ASSERT_NE(slot, nullptr);
  omu::IThreadSharedContext* first = slot;
  // The second acquire adds a user and gives the same slot, so two releases are needed before it
  // goes.
  ASSERT_EQ(provider->Acquire(&slot), omu::sOk);
  EXPECT_EQ(slot, first);
  int here = 0;
  ASSERT_EQ(slot->Set(&here), omu::sOk);
  void* value = nullptr;
  std::thread other([&] {
    // A non-null start shows that Get really wrote null for a thread that has set nothing.
    void* seen = reinterpret_cast<void*>(1);
    EXPECT_EQ(slot->Get(&seen), omu::sOk);
    EXPECT_EQ(seen, nullptr) << "values are per thread";
  });
  other.join();
  // Takes the address of the caller's pointer: it is left as it was while a user remains and set
  // to null by the last release.
  ASSERT_EQ(provider->Release(&slot), omu::sOk);
  ASSERT_EQ(slot, first) << "one user left";
  ASSERT_EQ(slot->Get(&value), omu::sOk);
  EXPECT_EQ(value, &here);
  ASSERT_EQ(provider->Release(&slot), omu::sOk);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(provider->Acquire(nullptr), omu::errInvalidArgument);
  // The cast selects the Release() that counts references, as the provider also has a Release that
  // takes a slot.
  static_cast<omu::IThreadSharedContextProvider*>(provider)->Release();
  EXPECT_EQ(allocator_.allocs(), allocator_.frees());
}

// Hands out itself as the thread's state, so the test can recognise the pointer. Setting fail
// makes both the start and the end callback throw.
struct Context : omu::ITPThreadContext {
  void* OnThreadStart() override {
    if (fail) throw std::runtime_error("start");
    return this;
  }
  void OnThreadEnd(void*) override {
    if (fail) throw std::runtime_error("end");
  }
  void OnIdle(void*) override {}
  bool fail = false;
};

TEST_F(ThreadContextsTest, GeneratorTurnsContextExceptionsIntoUnexpected) {
  omu::services::ThreadPool1ContextGenerator* generator = nullptr;
  ASSERT_EQ((omu::Object<omu::services::ThreadPool1ContextGenerator,
                         omu::LocatorObjectFactory>::CreateInstance(&locator_, &generator)),
            omu::sOk);
  // Lives on the stack and is only pointed to; the generator's last reference is given up before
  // it goes out of scope.
  Context context;
  generator->SetContext(&context);
  void* state = nullptr;
  EXPECT_EQ(generator->CreateThreadContext(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(generator->CreateThreadContext(&state), omu::sOk);
  EXPECT_EQ(state, &context);
  EXPECT_EQ(generator->DestroyThreadContext(state), omu::sOk);
  context.fail = true;
  EXPECT_EQ(generator->CreateThreadContext(&state), omu::errUnexpected);
  // The end callback is guarded like the start one: its exception too becomes a code instead of
  // reaching the caller.
  EXPECT_EQ(generator->DestroyThreadContext(state), omu::errUnexpected);
  void* out = nullptr;
  EXPECT_EQ(generator->QueryInterface(OMU_UUID_OF(omu::IThreadPoolContext), &out), omu::sOk);
  // One release for the query's reference and one for the creation's.
  generator->Release();
  generator->Release();
}

TEST(FsRedirectionContexts, OnlyAllocateAndFreeTheirBlock) {
  // Both are single instances reached through Instance(), so nothing here releases them.
  omu::ITPThreadContext* contexts[] = {&omu::services::RootThreadpoolContext::Instance(),
                                       &omu::services::ThreadpoolContextNoWow64FsRedirection::Instance()};
  for (omu::ITPThreadContext* context : contexts) {
    void* block = context->OnThreadStart();
    EXPECT_NE(block, nullptr);
    context->OnIdle(block);
    context->OnThreadEnd(block);
    // Ending a thread that has no block must be accepted too.
    context->OnThreadEnd(nullptr);
  }
}

class Body : public omu::ThreadRunnableBase {
 public:
  explicit Body(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  unsigned int Run() override { return 42; }
  // Deletes the object itself, so a Body must come from new and must not be touched afterwards.
  // The counter belongs to the test and outlives it.
  void Destroy() override {
    ++*destroyed_;
    delete this;
  }

 private:
  std::atomic<int>* destroyed_;
};

TEST(ThreadRunnable, BodyRunsThenEndsAndGivesTheExitCode) {
  std::atomic<int> destroyed{0};
  unsigned id = 0;
  // The body belongs to the thread from here on, and the test never deletes it. What Run returns,
  // 42, becomes the thread's exit code.
  HANDLE thread = omu::StartThreadRunnable(new Body(&destroyed), &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // Has to come before the checks below: until the thread has ended, its exit code is not final
  // and Destroy may not have run.
  ASSERT_EQ(WaitForSingleObject(thread, test_support::kPatienceMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(destroyed.load(), 1);
  CloseHandle(thread);
}

TEST(ThreadSettingsRecords, Ids) {
  // The ids are spelled out as literals, so a changed record id fails here instead of passing
  // unnoticed.
  EXPECT_EQ(omu::ThreadManagerSettings::serObjId, 0xb169848cu);
  EXPECT_EQ(omu::ThreadPoolSettings::serObjId, 0x8447e76fu);
  EXPECT_EQ(omu::ThreadPoolParams::serObjId, 0x31752e60u);
  EXPECT_STREQ(omu::ThreadPoolParams::serObjDescriptor.typeName, "omu::ThreadPoolParams");
  EXPECT_EQ(omu::ThreadPoolParams::serObjDescriptor.size, sizeof(omu::ThreadPoolParams));
}

}  // namespace
