// Save and load of one record through the data storage over the registry
// storage, and the cost of writing a hive file of many records. The hives
// live in a temporary folder that is removed at the end.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/omu/serialization/serializer_fixture.h"
#include "omu/rtl/object.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "omu/storage/data_storage/serializable_data_storage_factory.h"
#include "omu/storage/registry/registry_storage_factory.h"
#include "win32/registry.h"

namespace {

constexpr int kLines = 16;

// One record holds 16 lines, 32 tags and 256 payload bytes. The benchmarks build it before their
// timed loops, so its construction is not measured.
serfix::Order MakeOrder() {
  serfix::Order order;
  order.orderId = 123456;
  order.customer.assign("Customer Name Of Some Length");
  order.note.assign(u"Deliver before noon, ring twice");
  order.client = serfix::VersionNumber{1, 2, 3, 4};
  order.lines.resize(kLines);
  for (int i = 0; i < kLines; ++i) order.lines[i].label.assign("line item description");
  for (int i = 0; i < 32; ++i) order.tags.push_back(static_cast<uint32_t>(i * 4099));
  order.payload.resize(256);
  return order;
}

class Locator : public serfix::Locator {
 public:
  // The serializer gets a pointer to this object while it is still being constructed. In the
  // constructor body the base and m_serializer already exist, and a call to GetInterface would
  // reach the override below.
  Locator() { m_serializer.Attach(new services::StorageSerializer(this, nullptr, true)); }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 key, void** out) override {
    // One interface is answered here and every other id goes to the base locator.
    if (iid != OMU_UUID_OF(omu::IStorageSerializer)) return serfix::Locator::GetInterface(iid, key, out);
    // The reference is added for the caller, while m_serializer keeps its own.
    m_serializer->AddRef();
    *out = static_cast<omu::IStorageSerializer*>(m_serializer.Get());
    return omu::sOk;
  }

 private:
  omu::objptr_t<services::StorageSerializer> m_serializer;
};

// Callback for nftw: std::remove deletes files and empty directories alike, and its nonzero result
// on failure stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// A private hive folder and a data storage under hkcu.
struct Setup {
  Setup() {
    // This has to be a writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/zul-registry-bench-XXXXXX";
    folder = mkdtemp(pattern);
    // The folder is set before the storage node is created, so the hives go there from the start.
    zulplatform::registry::UseFolderForTests(folder);
    using RegistryFactory = omu::Object<services::RegistryStorageFactory, omu::LocatorObjectFactory>;
    RegistryFactory* registry = nullptr;
    RegistryFactory::CreateInstance(&locator, &registry);
    static_cast<omu::IRegistryStorageFactory*>(registry)->CreateInstance("hkcu\\Software\\Bench", node.Ref(), true);
    static_cast<omu::IRegistryStorageFactory*>(registry)->Release();
    using DataFactory = omu::Object<omu::SerializableDataStorageFactory, omu::LocatorObjectFactory>;
    DataFactory* factory = nullptr;
    DataFactory::CreateInstance(&locator, &factory);
    factory->CreateDataStorage(node.Get(), data.Ref());
    factory->Release();
  }
  ~Setup() {
    // The storages are dropped by hand, data before the node it was built on, because the members'
    // own destructors would run only after this body has removed the folder.
    data = nullptr;
    node = nullptr;
    zulplatform::registry::UseFolderForTests(folder);
    // FTW_DEPTH visits a directory after its contents, without which remove would fail on a
    // directory that is not empty. FTW_PHYS keeps the walk from following symbolic links, and 16
    // bounds the directories held open at once.
    nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  omu::result_t Save(const std::u16string& key, const serfix::Order& order) {
    // The descriptor pointer takes a non-const object, hence the cast, although saving starts from
    // a const record.
    const omu::anydescrptr_t<void> holder(const_cast<serfix::Order*>(&order), &serfix::Order::serObjDescriptor,
                                          nullptr);
    return data->Save(key.data(), static_cast<omu::uint32>(key.size()), holder);
  }

  std::string folder;
  // Declared before node and data, so it outlives both storages created through it.
  Locator locator;
  omu::objptr_t<omu::IStorage> node;
  omu::objptr_t<omu::ISerializableDataStorage> data;
};

void BM_SaveRecord(benchmark::State& state) {
  Setup setup;
  const serfix::Order order = MakeOrder();
  for (auto _ : state) {
    // Each pass saves under the same key, so from the second pass on the record already exists.
    if (setup.Save(u"order", order) != omu::sOk) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveRecord);

void BM_LoadRecord(benchmark::State& state) {
  Setup setup;
  // The record has to be there before the loop, which does nothing but load it.
  setup.Save(u"order", MakeOrder());
  const std::u16string key = u"order";
  for (auto _ : state) {
    // A fresh record for each pass means its construction and destruction are included in the
    // time.
    serfix::Order read;
    omu::anydescrptr_t<void> holder(&read, &serfix::Order::serObjDescriptor, nullptr);
    if (setup.data->Load(key.data(), static_cast<omu::uint32>(key.size()), holder) != omu::sOk)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(read.orderId);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadRecord);

// Writing the hive file of a tree of range(0) records after one change.
void BM_WriteHive(benchmark::State& state) {
  Setup setup;
  const serfix::Order order = MakeOrder();
  // Two letters make the keys distinct: record 0 is "order aa", record 27 "order bb", record 99
  // "order vd". Past 676 records the second letter would run beyond z.
  for (int i = 0; i < state.range(0); ++i) setup.Save(u"order " + std::u16string(1, u'a' + i % 26) +
                                                          std::u16string(1, u'a' + i / 26), order);
  // Writing out the new records here keeps that cost out of the first timed pass.
  zulplatform::registry::FlushAll();
  omu::types::variant_t value;
  value.assign(omu::uint32{1});
  for (auto _ : state) {
    // Both the change and the flush are timed.
    setup.node->SetValue("touch", &value, 0);
    if (!zulplatform::registry::FlushAll()) state.SkipWithError("flush failed");
  }
  // Items are records, not flushes: 50 passes over a tree of 100 records count as 5000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteHive)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
