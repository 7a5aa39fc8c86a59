/*
 * Checks what two service locators hand out: the process-wide one reached through Outer, and a
 * second one that Inner builds and initialises on first use. Most tests ask a locator for an
 * interface by id and compare the result code, the pointer written back or the behaviour of the
 * object received. Both locators live for the whole process, so whatever they cache carries over
 * from one test to the next. Comparing pointers therefore shows which objects are shared inside
 * one locator and which differ between the two.
 */
#include <gtest/gtest.h>

#include "omu/allocator.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "omu/serialization/descriptor/field_table.h"
#include "omu/serialization/factory/iserializer_factories.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "omu/trace/trace.h"
#include "omu/tracer.h"
#include "zulframework/counters/counter_registry.h"
#include "zulframework/locator/service_ids.h"
#include "zulframework/locator/service_locator.h"
#include "support/memory_storage.h"

namespace {

constexpr omu::uint32 kUnknownInterface = 0x12345678;

// The implementation pointer converts to the interface here, so the tests call through the same
// interface that clients use.
omu::IServiceLocator* Outer() { return zulframework::GetServiceLocator(); }

// A second inner locator, built like the one inside the process-wide locator.
omuw::impl::ServiceLocator& Inner() {
  // The static is initialised once, on the first call, and Init runs before anyone gets the
  // reference. The object is never deleted, so pointers obtained from it stay usable in later
  // tests.
  static omuw::impl::ServiceLocator* inner = [] {
    auto* l = new omuw::impl::ServiceLocator();
    l->Init();
    return l;
  }();
  return *inner;
}

TEST(ProcessWideLocator, IsOneInstanceThatDoesNotCount) {
  zulframework::ServiceLocatorImpl* a = zulframework::GetServiceLocator();
  EXPECT_EQ(a, zulframework::GetServiceLocator());
  // Both calls answer 0 whatever came before, so callers cannot read a lifetime from the result.
  EXPECT_EQ(a->AddRef(), 0u);
  EXPECT_EQ(a->Release(), 0u);
  void* self = nullptr;
  EXPECT_EQ(a->QueryInterface(OMU_UUID_OF(omu::IServiceLocator), &self), omu::sOk);
  // The cast matters because a void pointer carries the address of the interface, which can differ
  // from the address of the implementing object.
  EXPECT_EQ(self, static_cast<omu::IServiceLocator*>(a));
}

TEST(ProcessWideLocator, OffersNoCounterRegistryNorUnknownInterfaces) {
  // Two ids against two locators give four combinations, each expected to fail in the same way.
  for (omu::uint32 iid : {OMU_UUID_OF(zulframework::snmp::ICounterRegistry), kUnknownInterface}) {
    for (omu::IServiceLocator* locator : {Outer(), static_cast<omu::IServiceLocator*>(&Inner())}) {
      // Starting from a non-null value proves that a failed lookup itself writes null to the out
      // pointer.
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(locator->GetInterface(iid, OMU_SERVICEKEY_ANY, &out), omu::errNotImplemented);
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(ProcessWideLocator, OffersTheStorageFactories) {
  for (omu::uint32 iid : {OMU_UUID_OF(omu::IJsonStorageFactory), OMU_UUID_OF(omu::IXmlStorageFactory)}) {
    omu::objptr_t<omu::IObject> factory;
    ASSERT_EQ(Outer()->GetInterface(iid, OMU_SERVICEKEY_ANY, factory.RefVoid()), omu::sOk) << std::hex << iid;
    ASSERT_TRUE(factory);
  }
}

// Both locators can supply a tracer, as the next two tests show, so the refusal here comes from
// the null out pointer alone.
TEST(ProcessWideLocator, NullOutPointerIsRefused) {
  EXPECT_EQ(Outer()->GetInterface(OMU_UUID_OF(omu::ITracer), 0, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(Inner().GetInterface(OMU_UUID_OF(omu::ITracer), 0, nullptr), omu::errInvalidArgument);
}

TEST(ProcessWideLocator, OuterTracerIsTheServerFileTracer) {
  void* out = nullptr;
  ASSERT_EQ(Outer()->GetInterface(OMU_UUID_OF(omu::ITracer), 0, &out), omu::sOk);
  auto* tracer = static_cast<omu::ITracer*>(out);
  void* again = nullptr;
  EXPECT_EQ(tracer->QueryInterface(OMU_UUID_OF(omu::ITracer), &again), omu::sOk);
  EXPECT_EQ(again, out);
  // The file tracer refuses every other id, 0 included.
  EXPECT_EQ(tracer->QueryInterface(0, &again), omu::errNotSupported);
}

TEST(ProcessWideLocator, InnerTracerIsSilent) {
  void* out = nullptr;
  ASSERT_EQ(Inner().GetInterface(OMU_UUID_OF(omu::ITracer), 0, &out), omu::sOk);
  auto* silent = static_cast<omu::ITracer*>(out);
  char* buffer = nullptr;
  EXPECT_EQ(silent->GetMessageBuffer(100, &buffer, 64), omu::errUnspecified);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(silent->CommitMessage("x", 1), omu::errUnspecified);
  bool formatted = false;
  // The assignment is an operand of the trace statement, so it would set the flag if the operand
  // were evaluated. The silent tracer yields no buffer, the operand is skipped, and tracing to it
  // costs no formatting.
  OMU_TRACE(silent, 100) << (formatted = true);
  EXPECT_FALSE(formatted);
  void* q = nullptr;
  EXPECT_EQ(silent->QueryInterface(OMU_UUID_OF(omu::ITracer), &q), omu::errNoInterface);
  // AddRef and Release both answer 1, so the number is fixed and does not follow the calls.
  EXPECT_EQ(silent->AddRef(), 1u);
  EXPECT_EQ(silent->Release(), 1u);
}

TEST(ProcessWideLocator, AllocatorAndMetaInfoComeFromTheInnerLocator) {
  omu::objptr_t<omu::IAllocator> allocator;
  ASSERT_EQ(Outer()->GetInterface(OMU_UUID_OF(omu::IAllocator), 0, allocator.RefVoid()), omu::sOk);
  void* block = allocator->Alloc(32);
  ASSERT_NE(block, nullptr);
  // The block goes back while the smart pointer still holds the allocator it came from.
  allocator->Free(block);
  omu::objptr_t<omu::IMetaInfoProvider> provider;
  EXPECT_EQ(Outer()->GetInterface(OMU_UUID_OF(omu::IMetaInfoProvider), 0, provider.RefVoid()),
            omu::sOk);
  EXPECT_TRUE(provider);
}

TEST(ProcessWideLocator, BinarySerializerIsCreatedOnceAndShared) {
  omu::objptr_t<omu::IObject> a, b;
  ASSERT_EQ(Outer()->GetInterface(zulframework::ids::kBinarySerializer, 0, a.RefVoid()), omu::sOk);
  ASSERT_EQ(Outer()->GetInterface(zulframework::ids::kBinarySerializer, 0, b.RefVoid()), omu::sOk);
  // Both references are held at this point, so equal addresses mean one object and not a reused
  // block of memory.
  EXPECT_EQ(a.Get(), b.Get());
}

TEST(ProcessWideLocator, StorageSerializerIsCachedPerLocator) {
  omu::objptr_t<omu::IObject> outer1, outer2, inner;
  const omu::result_t r1 =
      Outer()->GetInterface(zulframework::ids::kStorageSerializer, 0, outer1.RefVoid());
  // Only this one code skips the test; any other failure still fails at the next assertion.
  if (r1 == omu::errNotImplemented) GTEST_SKIP() << "no storage serializer class in this build";
  ASSERT_EQ(r1, omu::sOk);
  ASSERT_EQ(Outer()->GetInterface(zulframework::ids::kStorageSerializer, 0, outer2.RefVoid()),
            omu::sOk);
  ASSERT_EQ(Inner().GetInterface(zulframework::ids::kStorageSerializer, 0, inner.RefVoid()),
            omu::sOk);
  EXPECT_EQ(outer1.Get(), outer2.Get());
  EXPECT_NE(outer1.Get(), inner.Get());
}

// Smallest record that can make a round trip: one 32-bit field, starting at 0 so that a value read
// back is distinguishable.
struct Sample {
  omu::uint32 value = 0;
  OMU_SEROBJ_RECORD(0x5e0000a0);
};
// The table ties the stored name to the member, and the End entry closes the list.
const omu::SerObjFieldDescriptor kSampleFields[] = {
    omu::serfield::Value(omu::sertype::DWord, "value", OMU_SERFIELD_AT(Sample, value)),
    omu::serfield::End(),
};
OMU_SEROBJ_DEFINE_RECORD(Sample, "Sample", kSampleFields);

TEST(ProcessWideLocator, StorageSerializerFactoryIsCachedPerLocatorAndMakesSerializers) {
  omu::objptr_t<omu::IStorageSerializerFactory> outer1, outer2, inner1, inner2;
  ASSERT_EQ(Outer()->GetInterface(OMU_UUID_OF(omu::IStorageSerializerFactory), 0, outer1.RefVoid()), omu::sOk);
  // Key 7 must give the same factory as key 0, so the service key plays no part in the caching.
  ASSERT_EQ(Outer()->GetInterface(OMU_UUID_OF(omu::IStorageSerializerFactory), 7, outer2.RefVoid()), omu::sOk);
  ASSERT_EQ(Inner().GetInterface(OMU_UUID_OF(omu::IStorageSerializerFactory), 0, inner1.RefVoid()), omu::sOk);
  ASSERT_EQ(Inner().GetInterface(OMU_UUID_OF(omu::IStorageSerializerFactory), 0, inner2.RefVoid()), omu::sOk);
  ASSERT_TRUE(outer1);
  EXPECT_EQ(outer1.Get(), outer2.Get());
  EXPECT_EQ(inner1.Get(), inner2.Get());
  EXPECT_NE(outer1.Get(), inner1.Get());

  // Each serializer it makes is a new one, and it works.
  omu::objptr_t<omu::IStorageSerializer2> a, b;
  ASSERT_EQ(outer1->CreateStorageSerializer(nullptr, true, a.Ref()), omu::sOk);
  ASSERT_EQ(outer1->CreateStorageSerializer(nullptr, true, b.Ref()), omu::sOk);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());
  omu::objptr_t<test_support::MemoryStorage> root = test_support::MemoryStorage::CreateRoot();
  Sample sample;
  sample.value = 17;
  // The holder pairs the address of the sample with the descriptor that tells the serializer which
  // fields to visit.
  omu::anydescrptr_t<void> holder(&sample, &Sample::serObjDescriptor, nullptr);
  ASSERT_EQ(a->Serialize(holder, root.Get(), 0, nullptr), omu::sOk);
  Sample back;
  omu::anydescrptr_t<void> into(&back, &Sample::serObjDescriptor, nullptr);
  // A different serializer reads what the first one wrote, so the value 17 can reach the second
  // record, which starts at 0, only through the storage.
  ASSERT_EQ(b->Deserialize(into, root.Get(), 0, nullptr), omu::sOk);
  EXPECT_EQ(back.value, 17u);
}

TEST(ProcessWideLocator, StubAnswersNothing) {
  // The stub lives on the stack and refuses even the locator's own interface id, unlike the
  // process-wide locator, which returns itself for it.
  zulframework::SNMPServiceLocator stub;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(stub.GetInterface(OMU_UUID_OF(omu::ITracer), 0, &out), omu::errNotImplemented);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(stub.QueryInterface(OMU_UUID_OF(omu::IServiceLocator), &out), omu::errNoInterface);
  EXPECT_EQ(stub.AddRef(), 1u);
}

}  // namespace
