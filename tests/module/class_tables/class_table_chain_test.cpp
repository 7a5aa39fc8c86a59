/*
 * Tests how class ids are looked up through a chain of tables. The parameterized part runs
 * LookUpClassChain over fake tables that log their calls in g_asked, so both the answer and the
 * tables reached can be checked. The rest asks the real module, services and serialization lookups
 * and compares their results and factory pointers, which shows which table answers an id and that
 * repeated lookups share a factory.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "omu/module/class_lookup.h"
#include "omu/module/class_table.h"

namespace {

using omu::IObjectFactory;
using omu::result_t;

// Fake tables of a chain: each records that it was asked and gives a fixed answer.
std::vector<int> g_asked;
// Just an address to compare with; no object is there, so it must not be dereferenced or released.
IObjectFactory* const kHit = reinterpret_cast<IObjectFactory*>(0x40);

// Index and answer are template arguments because a chain holds plain function pointers, which
// can't carry captured state.
template <int Index, result_t Answer>
result_t FakeTable(omu::uint32, IObjectFactory** out) {
  g_asked.push_back(Index);
  *out = Answer == omu::sOk ? kHit : nullptr;
  return Answer;
}

struct ChainCase {
  const char* name;
  std::vector<omu::detail::ClassLookup> chain;
  result_t expected;
  std::vector<int> asked;
  IObjectFactory* out;
};

class LookUpClassChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(LookUpClassChain, MovesOnOnlyOnNotImplemented) {
  const ChainCase& c = GetParam();
  // The log is global and would still hold the calls of the previous case.
  g_asked.clear();
  // Starts as a non-null marker, so the cases that expect null prove that the lookup really
  // cleared it.
  IObjectFactory* out = reinterpret_cast<IObjectFactory*>(0x1);
  EXPECT_EQ(c.expected, omu::detail::LookUpClassChain(c.chain.data(), c.chain.size(), 7, &out));
  EXPECT_EQ(c.asked, g_asked);
  EXPECT_EQ(c.out, out);
}

constexpr result_t kMiss = omu::errNotImplemented;

// The asked lists show where each chain stops. In OtherFailureStops table 0 misses and table 1
// runs out of memory, so the log is {0, 1} and table 2, which would have succeeded, is not
// reached. An empty chain counts as a miss and still clears the out pointer.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookUpClassChain,
    ::testing::Values(
        ChainCase{"FirstHitWins",
                  {&FakeTable<0, omu::sOk>, &FakeTable<1, omu::sOk>}, omu::sOk, {0}, kHit},
        ChainCase{"MissMovesOn",
                  {&FakeTable<0, kMiss>, &FakeTable<1, omu::sOk>, &FakeTable<2, omu::sOk>},
                  omu::sOk, {0, 1}, kHit},
        ChainCase{"OtherFailureStops",
                  {&FakeTable<0, kMiss>, &FakeTable<1, omu::errOutOfMemory>, &FakeTable<2, omu::sOk>},
                  omu::errOutOfMemory, {0, 1}, nullptr},
        ChainCase{"AllMiss", {&FakeTable<0, kMiss>, &FakeTable<1, kMiss>}, kMiss, {0, 1}, nullptr},
        ChainCase{"EmptyChain", {}, kMiss, {}, nullptr}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// The ids of the services table (the classes that exist answer, the others miss)
// and of the module's own entry.
const omu::uint32 kServiceIds[] = {
    0x1b494082, 0x81ac2edf, 0x002849bc, 0x16fafd30, 0x45d26b24, 0x9ec3658a, 0x50bcfefb, 0xb493890b,
    0xc916b7e2, 0x3d3c6b28, 0xd175b2a3, 0x9e242d65, 0xcfc85774, 0x50346620, 0x4887d3f5, 0x27c14243,
    0xd7f83506, 0x59e90960, 0xa762e747, 0x88130f32, 0x525425f5, 0xe8a0f48b, 0xca52fe06};
constexpr omu::uint32 kPSFactoryRegistryId = 0x2839fb5e;
constexpr omu::uint32 kBinarySerializerId = 0x7bbedf0d;

TEST(GetObjectFactory, UnknownIdGivesNotImplementedAndNullOut) {
  for (omu::uint32 id : {0u, 0x12345678u, 0xffffffffu}) {
    IObjectFactory* factory = reinterpret_cast<IObjectFactory*>(0x1);
    EXPECT_EQ(omu::errNotImplemented, omu::GetObjectFactory(id, &factory)) << std::hex << id;
    EXPECT_EQ(nullptr, factory);
    // Set back to the marker, or the null from the module lookup would hide a services lookup that
    // leaves it alone.
    factory = reinterpret_cast<IObjectFactory*>(0x1);
    EXPECT_EQ(omu::errNotImplemented, omu::services::GetObjectFactory(id, &factory));
    EXPECT_EQ(nullptr, factory);
  }
}

TEST(GetObjectFactory, NullOutIsRejected) {
  // The previous test shows this id to be unknown, so getting errInvalidArgument here means that
  // the null check wins over the miss.
  EXPECT_EQ(omu::errInvalidArgument, omu::GetObjectFactory(0x12345678, nullptr));
  EXPECT_EQ(omu::errInvalidArgument, omu::services::GetObjectFactory(0x12345678, nullptr));
}

TEST(GetObjectFactory, ServicesRowsAnswerThroughTheModuleLookupWithOneFactory) {
  for (omu::uint32 id : kServiceIds) {
    IObjectFactory* fromServices = nullptr;
    const result_t result = omu::services::GetObjectFactory(id, &fromServices);
    // Either answer is fine for a listed id; what matters is that the module lookup below gives
    // the same one. Any other error ends the test.
    ASSERT_TRUE(result == omu::sOk || result == omu::errNotImplemented) << std::hex << id;
    IObjectFactory* fromModule = nullptr;
    EXPECT_EQ(result, omu::GetObjectFactory(id, &fromModule)) << std::hex << id;
    // On a miss both are null; on a hit both must be the same factory.
    EXPECT_EQ(fromServices, fromModule) << std::hex << id;
    if (fromServices) fromServices->Release();
    if (fromModule) fromModule->Release();
  }
}

TEST(GetObjectFactory, ThreadsAskingAtOnceShareOneFactoryPerId) {
  constexpr int kThreads = 8;
  for (omu::uint32 id : kServiceIds) {
    std::vector<IObjectFactory*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread writes its own element of a vector that is not resized, so no lock is needed;
      // the joins make the results visible here.
      threads.emplace_back([&seen, i, id] { omu::GetObjectFactory(id, &seen[i]); });
    }
    for (auto& t : threads) t.join();
    // An id that misses leaves null in all eight places, which passes too.
    for (IObjectFactory* f : seen) EXPECT_EQ(seen[0], f) << std::hex << id;
  }
}

TEST(GetObjectFactory, ProxyStubRegistryIsTheModulesOwnEntryNotAServicesRow) {
  IObjectFactory* factory = reinterpret_cast<IObjectFactory*>(0x1);
  // The services miss must clear the marker; the same id then succeeds through the module, so the
  // answer comes from outside the services table.
  EXPECT_EQ(omu::errNotImplemented, omu::services::GetObjectFactory(kPSFactoryRegistryId, &factory));
  EXPECT_EQ(nullptr, factory);
  EXPECT_EQ(omu::sOk, omu::GetObjectFactory(kPSFactoryRegistryId, &factory));
  EXPECT_NE(nullptr, factory);
  IObjectFactory* again = nullptr;
  EXPECT_EQ(omu::sOk, omu::GetObjectFactory(kPSFactoryRegistryId, &again));
  // A second lookup must give the same factory, not a new one.
  EXPECT_EQ(factory, again);
}

TEST(GetObjectFactory, ProxyStubRegistryAnswersThroughTheModuleEntry) {
  omu::objptr_t<IObjectFactory> factory;
  ASSERT_EQ(omu::sOk, omu::GetObjectFactory(kPSFactoryRegistryId, factory.Ref()));
  ASSERT_TRUE(factory);
}

TEST(GetObjectFactory, SerializationTableAnswersFirst) {
  IObjectFactory* fromSerialization = nullptr;
  // The expected result is taken from the serialization table itself, so the test asks for
  // agreement and does not fix which answer that table gives.
  const result_t expected =
      omu::serialization::GetObjectFactory(nullptr, kBinarySerializerId, &fromSerialization);
  IObjectFactory* fromModule = nullptr;
  EXPECT_EQ(expected, omu::GetObjectFactory(kBinarySerializerId, &fromModule));
  EXPECT_EQ(fromSerialization, fromModule);
  IObjectFactory* fromServices = nullptr;
  // Services must miss this id, so a factory returned by the module can't have come from there.
  EXPECT_EQ(omu::errNotImplemented,
            omu::services::GetObjectFactory(kBinarySerializerId, &fromServices));
}

}  // namespace
