// Registrations into registries kept in ordered maps (the root locator's
// proxy/stub factory map and meta-info provider) when memory runs out: the
// code 0x80000041 comes back, no exception leaves, and the map is unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "omu/metainfo/serobj_sync_registrar.h"
#include "omu/registries/root_ps_factory_registry.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "registry_fixture.h"

namespace {

// While set, every operator new of this thread fails.
thread_local bool failAllocations = false;

// Makes allocations fail for the length of a scope and restores them on every way out. Scopes must
// not be nested, because the end of an inner one would end the failure for the outer one too.
class FailingAllocations {
 public:
  FailingAllocations() { failAllocations = true; }
  ~FailingAllocations() { failAllocations = false; }
};

}  // namespace

// Every non-aligned form is replaced, so that each allocation and its release
// meet in the same pair of functions.
void* operator new(std::size_t size) {
  if (failAllocations) throw std::bad_alloc();
  // malloc may answer null for a size of 0, while operator new has to return a real pointer, so at
  // least one byte is asked for.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Goes through the single-object form, so that the flag governs arrays as well.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // This form reports failure by null, as it must not throw.
  if (failAllocations) return nullptr;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every form of new above ends in malloc, so every form of delete ends in free, which ignores
// null.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(RegistrationsOutOfMemory, RootFactoryMapRefusesAndStaysAsItWas) {
  registry_fixture::FakePSFactory factory;
  omu::AutoObject<omu::service::PSFactoryRegistry> registry;
  ASSERT_EQ(registry.Init(nullptr), omu::sOk);
  // Declared outside the scope so that the checks run once allocation works again; a failing check
  // needs memory for its message.
  omu::result_t result;
  {
    FailingAllocations failing;
    result = registry.RegisterFactory(0x77, &factory);
  }
  EXPECT_EQ(result, omu::errOutOfMemory);
  // The refused registration must not keep a reference to the factory.
  EXPECT_EQ(factory.refs(), 0);
  omu::IPSFactory* out = nullptr;
  EXPECT_EQ(registry.GetFactory(0x77, &out), omu::errNotFound);
  // The same id is accepted now, which shows that no partial entry was left.
  EXPECT_EQ(registry.RegisterFactory(0x77, &factory), omu::sOk);
  registry.Clear();
}

TEST(RegistrationsOutOfMemory, MetaInfoProviderRefusesAndKeepsItsEntries) {
  // The table holds nothing but its end marker, so the descriptors have no fields.
  static const omu::SerObjFieldDescriptor kNoFields[] = {
      {0, nullptr, omu::serFlagsEndOfTable, 0, 0, nullptr, 0, nullptr, 0}};
  static const omu::SerObjDescriptor kFirst{11, "First", 0, kNoFields, nullptr};
  static const omu::SerObjDescriptor kSecond{12, "Second", 0, kNoFields, nullptr};
  omu::AutoObject<omu::SerobjSyncRegistrar> registrar;
  ASSERT_EQ(registrar.Init(), omu::sOk);
  ASSERT_EQ(registrar.RegisterMetaInfo(&kFirst), omu::sOk);
  omu::result_t byDescriptor, byId;
  {
    FailingAllocations failing;
    byDescriptor = registrar.RegisterMetaInfo(&kSecond);
    // Uses 13 rather than the descriptor's own 12, so the two calls try to add different entries.
    byId = registrar.RegisterMetaInfoById(13, &kSecond);
  }
  EXPECT_EQ(byDescriptor, omu::errOutOfMemory);
  EXPECT_EQ(byId, omu::errOutOfMemory);
  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registrar.GetMetaInfo(12, &found), omu::errNotFound);
  ASSERT_EQ(registrar.GetMetaInfo(11, &found), omu::sOk);
  // The entry made before the failure still gives the very same descriptor.
  EXPECT_EQ(found, &kFirst);
  EXPECT_EQ(registrar.RegisterMetaInfo(nullptr), omu::errInvalidArgument);
}

}  // namespace
