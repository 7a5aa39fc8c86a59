// The walker's expansion of records into named values, seen through a
// serializer that records its hooks: order, companions, kinds, skipped and
// unsupported types, result rules and type resolution.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "omu/serialization/walker/serializer_base.h"
#include "serializer_fixture.h"

namespace serfix {
namespace {

using omu::result_t;
using omu::types::variant_t;
namespace vt = omu::types;

// One recorded hook call. For a value, typeId is the field's type id and tag is the variant's tag.
// Vectors leave tag at 0, and records put the walk mode in typeId instead, so the name prefix
// tells how to read the other two.
struct Call {
  std::string name;
  uint32 typeId;
  uint32 tag;
  bool operator==(const Call& o) const { return name == o.name && typeId == o.typeId && tag == o.tag; }
};

// gtest prints mismatched call lists through this operator. The tag is shown in hex because it
// combines flag bits with a base type, and the stream is set back to decimal for whatever is
// printed next.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "{" << c.name << ", " << c.typeId << ", 0x" << std::hex << c.tag << std::dec << "}";
}

// Writes are recorded; reads are answered from `values` by name (missing: 0x80010102).
class RecordingSerializer : public services::SerializerBase {
 public:
  explicit RecordingSerializer(omu::IServiceLocator* locator) : SerializerBase(locator, nullptr, true) {}

  result_t WriteValue(services::SerializerContext&, const char* name, uint32 typeId, const variant_t* value,
                      const omu::SerObjFieldDescriptor*) override {
    // The full tag is kept, including the by-reference bit, so a test can tell a value that points
    // into the record from one passed on its own. value is dereferenced unchecked and must not be
    // null.
    writes.push_back(Call{name ? name : "", typeId, value->tag()});
    return omu::sOk;
  }
  result_t ReadValue(services::SerializerContext&, const char* name, uint32, variant_t* value,
                     const omu::SerObjFieldDescriptor*) override {
    const auto found = values.find(name);
    if (found == values.end()) return omu::errFileNotFound;
    // A by-reference variant points at storage supplied by the walker, so bool and uint32 are
    // written through that pointer, bool as one byte holding 0 or 1. In the remaining cases the
    // variant itself is assigned.
    if (value->is_ref() && value->base_tag() == vt::vtBool) {
      *static_cast<unsigned char*>(value->value_ptr()) = found->second.as<bool>() ? 1 : 0;
    } else if (value->is_ref() && value->base_tag() == vt::vtUInt32) {
      *static_cast<uint32*>(value->value_ptr()) = found->second.as<uint32>();
    } else {
      *value = found->second;
    }
    return omu::sOk;
  }
  result_t WriteRecord(services::SerializerContext& ctx, const char* name, uint32, const void* record,
                       const omu::SerObjDescriptor* descriptor, uint32 mode) override {
    // The mode takes the type id's place in the log: Kennel's resident appears as
    // {"record:resident", walkReferenced, 0}. The entry is added before the null check, so a null
    // record is still logged.
    writes.push_back(Call{std::string("record:") + name, mode, 0});
    if (!record) return omu::sOk;
    // Goes back into the walker with the same context, so the nested fields are logged right after
    // their record entry.
    return WriteFields(ctx, descriptor, record, mode);
  }
  result_t ReadRecord(services::SerializerContext&, const char*, uint32, void**, const omu::SerObjDescriptor**,
                      const omu::SerObjFieldDescriptor*, uint32) override {
    return omu::sOk;
  }
  result_t WriteVector(services::SerializerContext&, const char* name, uint32 typeId, const void*,
                       const omu::SerObjFieldDescriptor*) override {
    // Logs only that the container was reached. Its elements are not visited, so they never add
    // entries of their own.
    writes.push_back(Call{std::string("vector:") + name, typeId, 0});
    return omu::sOk;
  }
  result_t ReadVector(services::SerializerContext&, const char*, uint32, void**,
                      const omu::SerObjFieldDescriptor*) override {
    return omu::sOk;
  }
  result_t WriteCustomField(services::SerializerContext&, const void*, const omu::SerObjFieldDescriptor*) override {
    return omu::errNotImplemented;
  }
  result_t ReadCustomField(services::SerializerContext&, void**, const omu::SerObjFieldDescriptor*) override {
    return omu::errNotImplemented;
  }
  result_t OnError(services::SerializerContext&, const omu::SerObjDescriptor*, const omu::SerObjFieldDescriptor* entry,
                   result_t result) override {
    // Returning sOk here does not cancel the failure: the tests below still get the original error
    // from Write. An error without a field, or with an unnamed one, is stored under an empty name.
    errors.emplace_back(entry && entry->name ? entry->name : "", result);
    return omu::sOk;
  }

  template <class T>
  result_t Write(const T& record, bool noUniqueId = false) {
    // Each call starts with a new context, so options don't carry over, while writes and errors
    // keep growing until a test clears them.
    services::SerializerContext ctx;
    ctx.noUniqueId = noUniqueId;
    return SerializeObject(ctx, &record, &T::serObjDescriptor);
  }
  template <class T>
  result_t Read(T* record, bool strict = false) {
    services::SerializerContext ctx;
    ctx.strict = strict;
    // Both pointers are passed by address and preset here, so the walker fills the caller's record
    // as type T. Passing them as null instead leaves the type to the stored unique id, as a later
    // test does.
    void* target = record;
    const omu::SerObjDescriptor* descriptor = &T::serObjDescriptor;
    return DeserializeObject(ctx, &target, &descriptor);
  }
  void SetValue(const std::string& name, const variant_t& value) { values[name] = value; }

  std::vector<Call> writes;
  std::vector<std::pair<std::string, result_t>> errors;
  std::map<std::string, variant_t> values;
};

class WalkerExpansion : public ::testing::Test {
 protected:
  void SetUp() override { walker = std::make_unique<RecordingSerializer>(&locator); }
  // Declared before walker so that it is destroyed after it, since the serializer was built with a
  // pointer to this locator.
  Locator locator;
  std::unique_ptr<RecordingSerializer> walker;
};

constexpr uint32 kRef = vt::vtByRef;

TEST_F(WalkerExpansion, UniqueIdThenFieldsInTableOrder) {
  ASSERT_EQ(walker->Write(VersionNumber{}), omu::sOk);
  // The unique id comes first and carries no reference bit, unlike the four fields, whose values
  // refer to the record's own members.
  EXPECT_EQ(walker->writes, (std::vector<Call>{{"unique_id", services::kUniqueIdTypeId, vt::vtUInt32},
                                               {"major", 8, kRef | vt::vtUInt16},
                                               {"minor", 8, kRef | vt::vtUInt16},
                                               {"revision", 8, kRef | vt::vtUInt16},
                                               {"build", 8, kRef | vt::vtUInt16}}));
}

TEST_F(WalkerExpansion, EmptyRecordIsItsUniqueIdAloneOrNothing) {
  ASSERT_EQ(walker->Write(Empty{}), omu::sOk);
  EXPECT_EQ(walker->writes.size(), 1u);
  walker->writes.clear();
  ASSERT_EQ(walker->Write(Empty{}, true), omu::sOk);
  EXPECT_TRUE(walker->writes.empty());
}

TEST_F(WalkerExpansion, CompanionValuesOfOptionalFields) {
  Optionals optionals;
  optionals.limit = EnabledU32{1, 0};
  optionals.maybe = EnabledU32{2, 0};
  ASSERT_EQ(walker->Write(optionals, true), omu::sOk);
  // Both companion flags are 0 here, with different effects: limit is still written, followed by
  // its flag, whereas maybe is left out and only its flag is written.
  EXPECT_EQ(walker->writes, (std::vector<Call>{{"limit", 11, kRef | vt::vtUInt32},
                                               {"limit_enabled", 11, vt::vtBool},
                                               {"maybe_initialized", 11, vt::vtBool}}));
}

TEST_F(WalkerExpansion, KindsBecomeRecordsBasePartsInLine) {
  Dog dog;
  ASSERT_EQ(walker->Write(dog, true), omu::sOk);
  // The base part's legs appears without a "record:" entry and ahead of the derived name, which
  // shows that base fields are walked as if they were the record's own.
  EXPECT_EQ(walker->writes,
            (std::vector<Call>{{"legs", 11, kRef | vt::vtUInt32}, {"name", 33, kRef | vt::vtString}}));
  walker->writes.clear();
  ASSERT_EQ(walker->Write(Kennel{}, true), omu::sOk);
  EXPECT_EQ(walker->writes,
            (std::vector<Call>{{"record:resident", services::walkReferenced, 0}, {"after", 11, kRef | vt::vtUInt32}}));
}

TEST_F(WalkerExpansion, ContainersGoToTheVectorHookAndBytesAreOneValue) {
  ASSERT_EQ(walker->Write(Lists{}, true), omu::sOk);
  EXPECT_EQ(walker->writes, (std::vector<Call>{{"vector:numbers", 11, 0},
                                               {"vector:items", Item::serObjId, 0},
                                               {"bytes", 15, kRef | vt::vtByteVector},
                                               {"id", 15, vt::vtByteRange},
                                               {"vector:ids", 15, 0}}));
}

TEST_F(WalkerExpansion, AnyValueWritesItsTypeFirst) {
  AnyValue any;
  ASSERT_EQ(walker->Write(any, true), omu::sOk);
  // An empty variant yields its type alone. Once it holds an int64, the second half of the test
  // expects the value to follow with the tag vtInt64 and no reference bit.
  EXPECT_EQ(walker->writes, (std::vector<Call>{{"any_type", 40, vt::vtUInt32}}));
  walker->writes.clear();
  any.any.assign(static_cast<omu::int64>(5));
  ASSERT_EQ(walker->Write(any, true), omu::sOk);
  EXPECT_EQ(walker->writes, (std::vector<Call>{{"any_type", 40, vt::vtUInt32}, {"any", 40, vt::vtInt64}}));
}

TEST_F(WalkerExpansion, AnyValueHoldingAnInterfaceIsNotSupported) {
  AnyValue any;
  any.any.assign(static_cast<omu::IObject*>(&locator));
  EXPECT_EQ(walker->Write(any, true), omu::errNotSupported);
  ASSERT_EQ(walker->errors.size(), 1u);
  EXPECT_EQ(walker->errors[0], std::make_pair(std::string("any"), omu::errNotSupported));
}

// A field of a type id without value mapping, and one of kind 0 with type id 37.
struct Odd {
  uint32 value = 0;
  OMU_SEROBJ_RECORD(0x5e0000f0);
};
// The order matters: nested comes first, so reaching the error on unsupported proves that the walk
// passed nested without failing. Both entries may share one member because neither ends up writing
// a value.
inline const omu::SerObjFieldDescriptor kOddFields[] = {
    sf::Value(st::NestedRecord, "nested", OMU_SERFIELD_AT(Odd, value)),
    sf::Value(0, "unsupported", OMU_SERFIELD_AT(Odd, value)),
    sf::End(),
};
OMU_SEROBJ_DEFINE_RECORD(Odd, "Odd", kOddFields);

TEST_F(WalkerExpansion, UnsupportedTypeFailsAfterNestedKindZeroWroteNothing) {
  EXPECT_EQ(walker->Write(Odd{}, true), omu::errInvalidType);
  EXPECT_TRUE(walker->writes.empty());
  ASSERT_EQ(walker->errors.size(), 1u);
  EXPECT_EQ(walker->errors[0].first, "unsupported");
}

TEST_F(WalkerExpansion, SkippedTypeIdsReadNothingAndTheWalkGoesOn) {
  variant_t id;
  // The stored id has to match the record's type, otherwise the read would stop with errNotMatched
  // before reaching the fields.
  id.assign(static_cast<uint32>(Skipping::serObjId));
  walker->SetValue("unique_id", id);
  variant_t last;
  last.assign(static_cast<uint32>(3));
  walker->SetValue("last", last);
  Skipping read;
  // 9 and 8 are markers: finding them unchanged afterwards shows that nothing was read into these
  // two fields, while last goes on to receive 3.
  read.first = 9;
  read.unknown = 8;
  ASSERT_EQ(walker->Read(&read), omu::sOk);
  EXPECT_EQ(read.first, 9u);
  EXPECT_EQ(read.unknown, 8u);
  EXPECT_EQ(read.last, 3u);
  // The stored values are the same as before; strict alone turns the successful read into
  // errFileNotFound.
  EXPECT_EQ(walker->Read(&read, true), omu::errFileNotFound);
}

TEST_F(WalkerExpansion, StoredUniqueIdOfAnotherTypeFailsBeforeAnyField) {
  variant_t id;
  id.assign(static_cast<uint32>(Empty::serObjId));
  walker->SetValue("unique_id", id);
  variant_t major;
  major.assign(static_cast<uint16>(1));
  // A value for major is on offer, so its staying 0 is down to the id mismatch and not to a
  // missing entry.
  walker->SetValue("major", major);
  VersionNumber read;
  EXPECT_EQ(walker->Read(&read), omu::errNotMatched);
  EXPECT_EQ(read.major, 0);
}

TEST_F(WalkerExpansion, UnknownUniqueIdWithoutDescriptorIsNotFound) {
  variant_t id;
  id.assign(static_cast<uint32>(0x12345678));
  walker->SetValue("unique_id", id);
  services::SerializerContext ctx;
  // With neither a record nor a descriptor given, the stored id is the only clue to the type. No
  // descriptor is known for 0x12345678, so the read fails and record stays null.
  void* record = nullptr;
  const omu::SerObjDescriptor* descriptor = nullptr;
  EXPECT_EQ(walker->DeserializeObject(ctx, &record, &descriptor), omu::errNotFound);
  EXPECT_EQ(record, nullptr);
}

TEST_F(WalkerExpansion, InitializedByteClearedDestroysTheValue) {
  // An optional string whose value helper counts constructions and destructions.
  struct Counter : omu::SerObjDescriptorHelper {
    // Construct and Destroy only count and leave the memory alone, which is enough because the
    // value behind them is a plain uint32. The counters are mutable because these methods are
    // const.
    void Construct(void*, const void*) const override { ++constructed; }
    void* Create(const void*, omu::IAllocator*) const override { return nullptr; }
    void Destroy(void*) const override { ++destroyed; }
    void Assign(const void*, void*) const override {}
    bool IsCustom() const override { return false; }
    mutable int constructed = 0;
    mutable int destroyed = 0;
  };
  // These four objects are linked by address: the descriptor points to the fields, the field to
  // the type info, and that to the counter.
  static const Counter counter;
  static const omu::SerObjTypeInfo info{2, 0, omu::serFlagInitialized, 0, sizeof(uint32), nullptr, nullptr, &counter};
  static const omu::SerObjFieldDescriptor fields[] = {
      sf::Value(st::DWord, "maybe", 0, 5, omu::serFlagTypeInfo, &info),
      sf::End(),
  };
  static const omu::SerObjDescriptor descriptor{0x5e0000f1, "Maybe", sizeof(EnabledU32), fields, nullptr};

  // Starts with value 4 and its enabled byte set, so reading a false flag has an existing value to
  // destroy: enabled drops to 0 and Destroy runs once.
  EnabledU32 maybe{4, 1};
  variant_t cleared;
  cleared.assign(false);
  walker->SetValue("maybe_initialized", cleared);
  services::SerializerContext ctx;
  void* record = &maybe;
  // ReadFields is called directly with the local descriptor, which also bypasses the unique id;
  // none is stored in this test.
  ASSERT_EQ(walker->ReadFields(ctx, &descriptor, &record, services::walkTopLevel, nullptr), omu::sOk);
  EXPECT_EQ(maybe.enabled, 0);
  EXPECT_EQ(counter.destroyed, 1);

  // The reverse step, starting from enabled 0 as left above: a true flag makes the walker
  // construct the value once and set the byte to 1 again.
  variant_t set;
  set.assign(true);
  walker->SetValue("maybe_initialized", set);
  variant_t value;
  value.assign(static_cast<uint32>(6));
  walker->SetValue("maybe", value);
  ASSERT_EQ(walker->ReadFields(ctx, &descriptor, &record, services::walkTopLevel, nullptr), omu::sOk);
  EXPECT_EQ(counter.constructed, 1);
  EXPECT_EQ(maybe.enabled, 1);
}

TEST_F(WalkerExpansion, WithoutDescriptorSourceNothingIsWalked) {
  Locator bare;
  bare.SetOfferProvider(false);
  RecordingSerializer walkerWithout(&bare);
  // The failure comes before the first hook call, so not even the unique id is written.
  EXPECT_EQ(walkerWithout.Write(Empty{}), omu::errNotInitialized);
  EXPECT_TRUE(walkerWithout.writes.empty());
}

}  // namespace
}  // namespace serfix
