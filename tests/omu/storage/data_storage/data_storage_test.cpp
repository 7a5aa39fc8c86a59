/*
 * Runs one set of checks on the serializable data storage over four media, memory, registry, JSON
 * and XML, and then checks the factory that makes such storages. View wraps a record with its
 * descriptor, the storage saves it under a UTF-16 key, and a load either fills a given record or
 * creates one. An enumerator walks the saved records with a cursor: Next has to put it on a record
 * before a name or an object can be read. The parameterised tests share the fixture's data_, while
 * the factory tests build their own storage over a memory root.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "data_storage_fixture.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"

namespace serfix {

// A record that fails to be written after its vector of records was written.
struct Broken {
  vector_t<Item> items;
  uint32 bad = 0;
  OMU_SEROBJ_RECORD(0x5e0000a0);
};
// The order matters: items is written before bad, whose type 9 makes the save fail with
// errInvalidType, so the failure comes when part of the record is already in the storage.
inline const omu::SerObjFieldDescriptor kBrokenFields[] = {
    sf::RecordVector<vector_t<Item>>("items", OMU_SERFIELD_AT(Broken, items)),
    sf::Value(9, "bad", OMU_SERFIELD_AT(Broken, bad)),
    sf::End(),
};
OMU_SEROBJ_DEFINE_RECORD(Broken, "Broken", kBrokenFields);

}  // namespace serfix

namespace {

using dsfix::DataStorageTest;
using omu::uint32;
using serfix::Item;
using serfix::Order;
using serfix::string_t;
using serfix::u16string_t;

// Has exactly two lines, one with only a code and one with only a label, as ExpectSameOrder looks
// at lines[0].code and lines[1].label.
Order SampleOrder(uint32 id) {
  Order order;
  order.orderId = id;
  order.customer.assign("customer");
  order.note.assign(u"n\u00f6te");
  order.client = serfix::VersionNumber{1, 2, 3, 4};
  order.lines.resize(2);
  order.lines[0].code = 10;
  order.lines[1].label.assign("line");
  order.tags.push_back(7);
  order.payload.push_back(0xAB);
  return order;
}

// The holder is built on the record's own address, so the record has to last as long as the holder
// is used. A temporary as in Save(key, View(SampleOrder(1))) lives to the end of that statement.
// For a load the record is written through the holder and must not be a const object.
template <class T>
omu::anydescrptr_t<void> View(const T& record) {
  return omu::anydescrptr_t<void>(const_cast<T*>(&record), &T::serObjDescriptor, nullptr);
}

// The size check is fatal because the two lines after it index the vector; it leaves this helper
// only, not the calling test. Expected needs at least two lines.
void ExpectSameOrder(const Order& expected, const Order& actual) {
  EXPECT_EQ(expected.orderId, actual.orderId);
  EXPECT_EQ(expected.customer, actual.customer);
  EXPECT_EQ(expected.note, actual.note);
  EXPECT_EQ(expected.client.build, actual.client.build);
  ASSERT_EQ(expected.lines.size(), actual.lines.size());
  EXPECT_EQ(expected.lines[0].code, actual.lines[0].code);
  EXPECT_EQ(expected.lines[1].label, actual.lines[1].label);
  EXPECT_EQ(expected.tags, actual.tags);
  EXPECT_EQ(expected.payload, actual.payload);
}

TEST_P(DataStorageTest, SavedRecordsLoadBackInPlaceOrAsNewRecords) {
  const Order order = SampleOrder(300);
  ASSERT_EQ(omu::sOk, Save(u"order", View(order)));
  Order read;
  auto into = View(read);
  ASSERT_EQ(omu::sOk, Load(u"order", into));
  ExpectSameOrder(order, read);

  // With an empty holder the load creates the record itself and has to find the type from what was
  // stored, hence the check of the descriptor.
  omu::anydescrptr_t<void> created;
  ASSERT_EQ(omu::sOk, Load(u"order", created));
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(&Order::serObjDescriptor, created.descriptor());
  ExpectSameOrder(order, *static_cast<Order*>(created.get_object()));

  EXPECT_EQ(omu::sOk, Contains(u"order"));
  EXPECT_EQ(omu::sFalse, Contains(u"absent"));
  omu::anydescrptr_t<void> none;
  EXPECT_TRUE(omu::Failed(Load(u"absent", none)));
}

TEST_P(DataStorageTest, SavingAgainReplacesTheWholeRecord) {
  Order first = SampleOrder(1);
  // Five lines against the two of the second record: lines left over from the first save would
  // show in the loaded size.
  first.lines.resize(5);
  ASSERT_EQ(omu::sOk, Save(u"k", View(first)));
  const Order second = SampleOrder(2);
  ASSERT_EQ(omu::sOk, Save(u"k", View(second)));
  EXPECT_EQ(1u, NodeCount());
  Order read;
  auto into = View(read);
  ASSERT_EQ(omu::sOk, Load(u"k", into));
  ExpectSameOrder(second, read);
}

TEST_P(DataStorageTest, FailedSaveLeavesNoRecordOfThatKey) {
  ASSERT_EQ(omu::sOk, Save(u"k", View(SampleOrder(1))));
  serfix::Broken broken;
  broken.items.resize(3);
  // The three items are written before the failure, and they must go again. The record saved under
  // k before is lost too: a failed save does not bring back the old one.
  EXPECT_EQ(omu::errInvalidType, Save(u"k", View(broken)));
  EXPECT_EQ(omu::sFalse, Contains(u"k"));
  EXPECT_EQ(0u, NodeCount());

  omu::anydescrptr_t<void> empty;
  EXPECT_EQ(omu::errInvalidArgument, Save(u"k", empty));
  EXPECT_EQ(omu::sFalse, Contains(u"k"));
}

TEST_P(DataStorageTest, RemoveAndClearTakeRecordsWithEverythingBelowThem) {
  for (const char16_t* key : {u"a", u"b", u"c"}) ASSERT_EQ(omu::sOk, Save(key, View(SampleOrder(3))));
  EXPECT_EQ(omu::sOk, Remove(u"b"));
  EXPECT_TRUE(omu::Failed(Remove(u"b")));
  EXPECT_EQ(2u, NodeCount());
  EXPECT_EQ(omu::sOk, data_->Clear());
  EXPECT_EQ(0u, NodeCount());
  EXPECT_EQ(omu::sOk, data_->Clear());
}

TEST_P(DataStorageTest, KeysAreUtf16AndRefusedWithAZeroUnit) {
  const std::u16string key = u"cl\u00e9-\u4e2d";
  ASSERT_EQ(omu::sOk, Save(key, View(SampleOrder(4))));
  omu::objptr_t<omu::ISerializableDataStorageEnumerator> records;
  ASSERT_EQ(omu::sOk, data_->CreateEnumerator(records.Ref()));
  ASSERT_EQ(omu::sOk, records->Next());
  u16string_t name;
  ASSERT_EQ(omu::sOk, records->GetName(&name));
  EXPECT_EQ(u16string_t(key.c_str()), name);

  // The length 3 is passed explicitly, so the zero lies inside the key and does not end it. Save
  // reports an error for such a key, while Contains just answers sFalse.
  const char16_t withZero[] = {u'a', 0, u'b'};
  EXPECT_EQ(omu::errInvalidArgument, data_->Save(withZero, 3, View(SampleOrder(5))));
  EXPECT_EQ(omu::errInvalidArgument, data_->Save(nullptr, 2, View(SampleOrder(5))));
  EXPECT_EQ(omu::sFalse, data_->Contains(withZero, 3));
}

TEST_P(DataStorageTest, EnumeratorWalksTheRecordsOnce) {
  omu::objptr_t<omu::ISerializableDataStorageEnumerator> records;
  ASSERT_EQ(omu::sOk, data_->CreateEnumerator(records.Ref()));
  u16string_t name;
  EXPECT_EQ(omu::errInvalidIndex, records->GetName(&name));
  EXPECT_EQ(omu::sFalse, records->Next());

  for (uint32 i = 0; i < 3; ++i) {
    const std::u16string key = u"r" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    ASSERT_EQ(omu::sOk, Save(key, View(SampleOrder(i))));
  }
  // The enumerator had already reached the end of an empty storage. After Reset it finds records
  // saved since, so it does not work from a list taken at its creation.
  ASSERT_EQ(omu::sOk, records->Reset());
  std::vector<uint32> ids;
  while (records->Next() == omu::sOk) {
    Order read;
    auto into = View(read);
    ASSERT_EQ(omu::sOk, records->GetObject(&name, into));
    // Ties name to object: the record with orderId 2 must come under "r2", whose second unit is
    // '2'.
    EXPECT_EQ(static_cast<char16_t>(u'0' + read.orderId), name.data()[1]);
    ids.push_back(read.orderId);
  }
  // The keys r0, r1 and r2 have the same order by name as by time of saving, so this also holds
  // for a medium that sorts its keys.
  EXPECT_EQ((std::vector<uint32>{0, 1, 2}), ids);
  EXPECT_EQ(omu::sFalse, records->Next());
  Order read;
  auto into = View(read);
  EXPECT_EQ(omu::errInvalidIndex, records->GetObject(&name, into));
  EXPECT_EQ(omu::errInvalidIndex, records->GetName(&name));
  EXPECT_EQ(omu::errInvalidArgument, records->GetName(nullptr));
  EXPECT_EQ(omu::errInvalidArgument, data_->CreateEnumerator(nullptr));
}

TEST_P(DataStorageTest, EnumeratorKeepsItsDataStorageAlive) {
  ASSERT_EQ(omu::sOk, Save(u"only", View(SampleOrder(9))));
  omu::objptr_t<omu::ISerializableDataStorageEnumerator> records;
  ASSERT_EQ(omu::sOk, data_->CreateEnumerator(records.Ref()));
  // Drops the fixture's reference, so the storage lives on only through the enumerator.
  data_ = nullptr;
  ASSERT_EQ(omu::sOk, records->Next());
  u16string_t name;
  ASSERT_EQ(omu::sOk, records->GetName(&name));
  EXPECT_EQ(u16string_t(u"only"), name);
}

TEST_P(DataStorageTest, OperationsFromSeveralThreadsAreSerialised) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Each thread has a key of its own, so a load must give the record that thread just saved,
  // whatever the others do.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([this, t, &failures] {
      const std::u16string key = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (int i = 0; i < 20; ++i) {
        if (Save(key, View(SampleOrder(static_cast<uint32>(i)))) != omu::sOk) ++failures;
        Order read;
        auto into = View(read);
        if (Load(key, into) != omu::sOk || read.orderId != static_cast<uint32>(i)) ++failures;
        omu::objptr_t<omu::ISerializableDataStorageEnumerator> records;
        if (data_->CreateEnumerator(records.Ref()) != omu::sOk) ++failures;
        // Other threads replace records during this walk, so a record may be gone between Next and
        // GetName; that result is therefore not counted as a failure.
        while (records->Next() == omu::sOk) {
          u16string_t name;
          records->GetName(&name);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

INSTANTIATE_TEST_SUITE_P(Media, DataStorageTest,
                         ::testing::Values(dsfix::Medium::kMemory, dsfix::Medium::kRegistry, dsfix::Medium::kJson,
                                           dsfix::Medium::kXml),
                         dsfix::MediumName);

class DataStorageFactory : public ::testing::Test {
 protected:
  DataStorageFactory() {
    using Factory = omu::Object<omu::SerializableDataStorageFactory, omu::LocatorObjectFactory>;
    Factory* factory = nullptr;
    EXPECT_EQ(omu::sOk, Factory::CreateInstance(&locator_, &factory));
    factory_.Attach(factory);
  }
  // Declared before factory_, so that the factory is released while the locator still exists.
  dsfix::Locator locator_;
  omu::objptr_t<omu::ISerializableDataStorageFactory> factory_;
};

TEST_F(DataStorageFactory, RefusesMissingArgumentsAndAMissingSerializer) {
  auto root = test_support::MemoryStorage::CreateRoot();
  omu::objptr_t<omu::ISerializableDataStorage> data;
  EXPECT_EQ(omu::errInvalidArgument, factory_->CreateDataStorage(root.Get(), nullptr));
  EXPECT_EQ(omu::errInvalidArgument, factory_->CreateDataStorage(nullptr, data.Ref()));
  EXPECT_FALSE(data);
  // Without a serializer on offer the creation itself fails, not the first save, and data stays
  // empty.
  locator_.OfferSerializer(false);
  EXPECT_EQ(omu::errNoInterface, factory_->CreateDataStorage(root.Get(), data.Ref()));
  EXPECT_FALSE(data);
  locator_.OfferSerializer(true);
  ASSERT_EQ(omu::sOk, factory_->CreateDataStorage(root.Get(), data.Ref()));

  // Each successful QueryInterface hands out a counted reference, which has to be released through
  // the interface it was asked for.
  void* face = nullptr;
  ASSERT_EQ(omu::sOk, data->QueryInterface(0xde276f45, &face));
  static_cast<omu::ISerializableDataStorage*>(face)->Release();
  EXPECT_EQ(omu::errNoInterface, data->QueryInterface(0xa548c767, &face));
  ASSERT_EQ(omu::sOk, factory_->QueryInterface(0x6e70fd8a, &face));
  static_cast<omu::ISerializableDataStorageFactory*>(face)->Release();
  EXPECT_EQ(0x3138f78du, omu::SerializableDataStorageFactory::kClassId);

  omu::AutoObject<omu::GenericObjectFactory<omu::SerializableDataStorageFactory>> classFactory;
  ASSERT_EQ(omu::sOk, classFactory.CreateInstance(&locator_, 0x6e70fd8a, &face));
  auto* made = static_cast<omu::ISerializableDataStorageFactory*>(face);
  EXPECT_EQ(omu::sOk, made->CreateDataStorage(root.Get(), data.Ref()));
  made->Release();
}

}  // namespace
