// Error objects of the storage serializer: one per record level of a failure,
// innermost first, with their texts and nodes; missing data and strict reading.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "omu/rtl/exception.h"
#include "omu/serialization/errors/serializer_error.h"
#include "field_kinds_fixture.h"
#include "storage_fixture.h"
#include "support/capturing_tracer.h"

namespace serfix {
namespace {

// The tests make storage serialization fail and check what the caller is left with: the result
// code, the error object and the data read so far. The fixture's tests spoil a tree by leaving out
// or replacing a value, then open the returned error through ContextOf and InfoOf and follow
// GetInnerContext from the failing record to the records around it. The later tests put storages
// that throw under the serializer, to show how its two interfaces translate exceptions and who
// owns the records made before one.
class StorageErrors : public ::testing::Test {
 protected:
  // The helpers use EXPECT because gtest's ASSERT macros need a function returning void; after a
  // failed call the test goes on with a default info.
  static omu::SerializerFieldInfo InfoOf(omu::IStorageSerializerErrorContext* context) {
    omu::SerializerFieldInfo info;
    EXPECT_EQ(context->GetFieldInfo(&info), omu::sOk);
    return info;
  }
  // error must not be null, which is why the tests assert the error object before they call this.
  static omu::objptr_t<omu::IStorageSerializerErrorContext> ContextOf(omu::IErrorInfo* error) {
    omu::objptr_t<omu::IStorageSerializerErrorContext> context;
    EXPECT_EQ(error->QueryInterface(OMU_UUID_OF(omu::IStorageSerializerErrorContext), context.RefVoid()), omu::sOk);
    return context;
  }
  static omu::types::u16string_t DescriptionOf(omu::IErrorInfo* error) {
    omu::types::u16string_t text;
    EXPECT_EQ(error->GetDescription(&text), omu::sOk);
    return text;
  }
  // Stores a "unique_id" value at the root, as a written record of that type has it.
  void StoreUniqueId(uint32 serObjId) {
    omu::types::variant_t id;
    id.assign(serObjId);
    fixture.root().SetValue("unique_id", &id, 0);
  }

  StorageFixture fixture;
};

TEST_F(StorageErrors, MissingValueIsToleratedUnlessStrict) {
  // A node with "unique_id" and "major" only.
  StorageFixture& partial = fixture;
  StoreUniqueId(VersionNumber::serObjId);
  omu::types::variant_t major;
  // The cast decides the type held by the variant; a bare 1 would be passed as an int.
  major.assign(static_cast<uint16>(1));
  partial.root().SetValue("major", &major, 0);

  // The nines differ from the stored 1, so they show which fields the read left alone: major
  // becomes 1 and minor keeps its 9.
  VersionNumber read{9, 9, 9, 9};
  ASSERT_EQ(partial.Read(&read), omu::sOk);
  EXPECT_EQ(read.major, 1);
  EXPECT_EQ(read.minor, 9);

  omu::objptr_t<omu::IErrorInfo> error;
  // A missing value gives errFileNotFound, whereas a missing node gives errPathNotFound. Since
  // major is present, minor is the field reported.
  EXPECT_EQ(partial.Read(&read, omu::storStrict, error.Ref()), omu::errFileNotFound);
  ASSERT_TRUE(error);
  EXPECT_EQ(DescriptionOf(error.Get()), u16string_t(u"Value not found"));
  const auto context = ContextOf(error.Get());
  const omu::SerializerFieldInfo info = InfoOf(context.Get());
  EXPECT_EQ(info.fieldName, string_t("minor"));
  // The name is the one in the record's descriptor, not that of the C++ struct.
  EXPECT_EQ(info.recordTypeName, string_t("ModuleVersionNumber"));
  EXPECT_EQ(info.index, services::kNoElementIndex);
  EXPECT_TRUE(info.simpleValue);
  omu::objptr_t<omu::IStorage> node;
  ASSERT_EQ(context->GetStorage(node.Ref()), omu::sOk);
  EXPECT_EQ(node.Get(), static_cast<omu::IStorage*>(&partial.root()));
  omu::objptr_t<omu::IStorageSerializerErrorContext> next;
  // The top record itself failed, so the chain has a single level, and its end is reported as
  // sFalse.
  EXPECT_EQ(context->GetInnerContext(next.Ref()), omu::sFalse);
  EXPECT_EQ(context->GetStorage(nullptr), omu::errInvalidArgument);
}

TEST_F(StorageErrors, MissingNodeIsToleratedUnlessStrict) {
  // Only the id is stored, so the whole node of the embedded version is missing, not just a value
  // in it.
  StoreUniqueId(HoldsVersion::serObjId);
  HoldsVersion read;
  // 5 is a marker: a tolerant read must leave the embedded record as it was.
  read.version.build = 5;
  ASSERT_EQ(fixture.Read(&read), omu::sOk);
  EXPECT_EQ(read.version.build, 5);

  omu::objptr_t<omu::IErrorInfo> error;
  EXPECT_EQ(fixture.Read(&read, omu::storStrict, error.Ref()), omu::errPathNotFound);
  ASSERT_TRUE(error);
  EXPECT_EQ(DescriptionOf(error.Get()), u16string_t(u"Node not found"));
}

TEST_F(StorageErrors, FailureInsideAVectorElementGivesOneErrorPerLevel) {
  Lists lists;
  lists.items.resize(3);
  ASSERT_EQ(fixture.Write(lists), omu::sOk);
  // Element 2 gets a label of a type that does not convert into a string.
  omu::types::variant_t wrong;
  wrong.assign(1.5);
  // Element nodes are named by their index in four digits, so "0002" is the last of the three
  // elements and the two before it read without error.
  fixture.root().Child("items")->Child("0002")->SetValue("label", &wrong, 0);

  Lists read;
  omu::objptr_t<omu::IErrorInfo> error;
  // The options are 0 here: a value of the wrong type fails even when missing data would be
  // tolerated.
  ASSERT_EQ(fixture.Read(&read, 0, error.Ref()), omu::errInvalidType);
  ASSERT_TRUE(error);
  EXPECT_EQ(DescriptionOf(error.Get()), u16string_t(u"Invalid type of the value"));

  const auto inner = ContextOf(error.Get());
  omu::SerializerFieldInfo info = InfoOf(inner.Get());
  EXPECT_EQ(info.recordTypeName, string_t("Item"));
  EXPECT_EQ(info.fieldName, string_t("label"));
  // The index belongs to the level that owns the vector. The Item level names only its label
  // field; index 2 appears one level further out, at Lists.items.
  EXPECT_EQ(info.index, services::kNoElementIndex);

  omu::objptr_t<omu::IStorageSerializerErrorContext> outer;
  // GetInnerContext moves outwards here, from the failing Item to the Lists record that contains
  // it.
  ASSERT_EQ(inner->GetInnerContext(outer.Ref()), omu::sOk);
  info = InfoOf(outer.Get());
  EXPECT_EQ(info.recordTypeName, string_t("Lists"));
  EXPECT_EQ(info.fieldName, string_t("items"));
  EXPECT_EQ(info.index, 2u);
  EXPECT_EQ(info.descriptor.serializationId, Lists::serObjId);
  omu::objptr_t<omu::IStorageSerializerErrorContext> end;
  EXPECT_EQ(outer->GetInnerContext(end.Ref()), omu::sFalse);
}

TEST_F(StorageErrors, ErrorObjectAnswersItsInterfaces) {
  StoreUniqueId(VersionNumber::serObjId);
  VersionNumber read;
  omu::objptr_t<omu::IErrorInfo> error;
  ASSERT_EQ(fixture.Read(&read, omu::storStrict, error.Ref()), omu::errFileNotFound);
  omu::objptr_t<omu::IErrorInfo> primary;
  // Interface id 0 asks for the primary interface and must return the very same pointer.
  EXPECT_EQ(error->QueryInterface(0, primary.RefVoid()), omu::sOk);
  EXPECT_EQ(primary.Get(), error.Get());
  void* other = nullptr;
  EXPECT_EQ(error->QueryInterface(OMU_UUID_OF(omu::IBinarySerializerErrorContext), &other), omu::errNoInterface);
  // Starting from 0 ensures that the code checked below was really written by GetResult.
  omu::result_t result = 0;
  EXPECT_EQ(error->GetResult(&result), omu::sOk);
  EXPECT_EQ(result, omu::errFileNotFound);
}

TEST_F(StorageErrors, OtherCodesAreDescribedByTheirResultCodeText) {
  // The level has neither descriptor nor field, so GetFieldInfo must cope with null for both and
  // leave the names empty.
  services::detail::SerializerErrorLevel level(omu::errOutOfSpace, nullptr, nullptr, services::kNoElementIndex);
  omu::objptr_t<services::BinarySerializerError> binary;
  binary.Attach(new services::BinarySerializerError(&fixture.locator(), level));
  omu::types::u16string_t text;
  binary->GetDescription(&text);
  EXPECT_EQ(text, u16string_t(u"Out of space"));
  omu::SerializerFieldInfo info;
  binary->GetFieldInfo(&info);
  EXPECT_TRUE(info.recordTypeName.empty());
  EXPECT_TRUE(info.fieldName.empty());
}

// A vector whose elements were skipped leaves no element index behind for the
// fields after it.
TEST_F(StorageErrors, FieldAfterASkippedVectorHasNoElementIndex) {
  // The fixture's own registration does not include SkippedThenBad, so it is added before the
  // write.
  RegisterFieldKinds(fixture.locator().registry());
  SkippedThenBad record;
  // With two elements the vector has an element index that could wrongly stay set when the field
  // bad fails after it.
  record.items.resize(2);
  omu::objptr_t<omu::IErrorInfo> error;
  EXPECT_EQ(fixture.Write(record, 0, error.Ref()), omu::errInvalidType);
  ASSERT_TRUE(error);
  const omu::SerializerFieldInfo info = InfoOf(ContextOf(error.Get()).Get());
  EXPECT_EQ(info.fieldName, string_t("bad"));
  EXPECT_EQ(info.index, services::kNoElementIndex);
}

// A storage whose every operation throws what the test chose.
class ThrowingStorage : public omu::IStorage {
 public:
  explicit ThrowingStorage(void (*raise)()) : m_raise(raise) {}
  // The counts are constant because the object lives on the test's stack, so no Release may delete
  // it.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t AppendNode(const char*, omu::IStorage**) override { return Raise(); }
  omu::result_t RemoveNode(const char*) override { return Raise(); }
  omu::result_t GetNode(omu::uint32, omu::IStorage**) override { return Raise(); }
  omu::result_t GetNode(const char*, omu::IStorage**) override { return Raise(); }
  omu::result_t GetName(char*, omu::uint32*) override { return Raise(); }
  omu::result_t GetNodesCount(omu::uint32*) override { return Raise(); }
  omu::result_t GetNodeName(omu::uint32, char*, omu::uint32*) override { return Raise(); }
  omu::result_t GetValuesCount(omu::uint32*) override { return Raise(); }
  omu::result_t GetValueName(omu::uint32, char*, omu::uint32*) override { return Raise(); }
  omu::result_t SetValue(const char*, const omu::types::variant_t*, omu::storage_option_t) override {
    return Raise();
  }
  omu::result_t GetValue(omu::uint32, omu::types::variant_t*, omu::storage_option_t) override { return Raise(); }
  omu::result_t GetValue(const char*, omu::types::variant_t*, omu::storage_option_t) override { return Raise(); }
  omu::result_t Flush() override { return Raise(); }

 private:
  omu::result_t Raise() {
    m_raise();
    // This only satisfies the return type; the functions passed in by the tests throw and do not
    // come back.
    return omu::sOk;
  }
  void (*m_raise)();
};

// An exception inside a storage: the first interface translates it untraced,
// the second traces it at level 300 through the serializer's tracer; an
// exception of no known kind passes through both.
TEST(StorageSerializerExceptions, SecondInterfaceTracesWhatItTranslates) {
  struct Case {
    const char* name;
    void (*raise)();
    omu::result_t untraced;
    omu::result_t traced;
    const char* text;
  };
  // Only runtime_error gives different codes through the two interfaces; bad_alloc and a result
  // code exception keep theirs. The text is looked up as a part of the traced message.
  const Case cases[] = {
      {"runtime_error", [] { throw std::runtime_error("storage broke"); }, omu::errUnexpected, omu::errConstructionFailed,
       "storage broke"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, omu::errOutOfMemory, omu::errOutOfMemory, "bad_alloc"},
      {"result code", [] { throw omu::ResultCodeException("store", 7, omu::errPathNotFound); }, omu::errPathNotFound,
       omu::errPathNotFound, "80010103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tracer is declared before the locator and the serializer that use it, so it is destroyed
    // after them.
    test_support::CapturingTracer tracer;
    Locator locator;
    locator.SetTracer(&tracer);
    omu::objptr_t<services::StorageSerializer> serializer;
    serializer.Attach(new services::StorageSerializer(&locator, nullptr, true));
    ThrowingStorage storage(c.raise);
    VersionNumber version;
    // The holder refers to a record on the stack and has no allocator, so it must not be made to
    // free it.
    omu::anydescrptr_t<void> holder(&version, &VersionNumber::serObjDescriptor, nullptr);

    // The calls with two arguments use the first interface; those with options and an error
    // pointer use the second.
    EXPECT_EQ(serializer->Serialize(holder, &storage), c.untraced);
    EXPECT_EQ(serializer->Deserialize(holder, &storage), c.untraced);
    EXPECT_TRUE(tracer.Messages().empty());

    omu::IErrorInfo* error = nullptr;
    EXPECT_EQ(serializer->Serialize(holder, &storage, 0, &error), c.traced);
    EXPECT_EQ(serializer->Deserialize(holder, &storage, 0, &error), c.traced);
    // A translated exception yields a result code but no error object, so callers must not rely on
    // one after a failure.
    EXPECT_EQ(error, nullptr);
    const auto messages = tracer.Messages();
    // One message is expected for each of the two traced calls, so translating at several record
    // levels must not trace twice.
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) {
      EXPECT_EQ(m.level, 300);
      EXPECT_NE(m.text.find(c.text), std::string::npos) << m.text;
    }
  }

  test_support::CapturingTracer tracer;
  Locator locator;
  locator.SetTracer(&tracer);
  omu::objptr_t<services::StorageSerializer> serializer;
  serializer.Attach(new services::StorageSerializer(&locator, nullptr, true));
  // An int is neither a standard exception nor a result code exception, so both interfaces let it
  // through and trace nothing.
  ThrowingStorage storage([] { throw 7; });
  VersionNumber version;
  omu::anydescrptr_t<void> holder(&version, &VersionNumber::serObjDescriptor, nullptr);
  EXPECT_THROW(serializer->Serialize(holder, &storage), int);
  EXPECT_THROW(serializer->Serialize(holder, &storage, 0, nullptr), int);
  EXPECT_THROW(serializer->Deserialize(holder, &storage, 0, nullptr), int);
  EXPECT_TRUE(tracer.Messages().empty());
}

// A tree in memory whose value named `name` throws std::bad_alloc when read,
// at whatever depth.
class ThrowOnValue : public omu::IStorage {
 public:
  // The new node takes over the caller's reference to inner and does not add one of its own.
  ThrowOnValue(omu::IStorage* inner, const char* name) : m_inner(inner), m_name(name) {}
  omu::uint32 AddRef() override { return ++m_refs; }
  omu::uint32 Release() override {
    const omu::uint32 left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  // The inner call is an argument of Wrap, so it has already filled *node when Wrap looks at it.
  omu::result_t AppendNode(const char* name, omu::IStorage** node) override { return Wrap(m_inner->AppendNode(name, node), node); }
  omu::result_t RemoveNode(const char* name) override { return m_inner->RemoveNode(name); }
  omu::result_t GetNode(omu::uint32 index, omu::IStorage** node) override { return Wrap(m_inner->GetNode(index, node), node); }
  omu::result_t GetNode(const char* name, omu::IStorage** node) override { return Wrap(m_inner->GetNode(name, node), node); }
  omu::result_t GetName(char* buffer, omu::uint32* size) override { return m_inner->GetName(buffer, size); }
  omu::result_t GetNodesCount(omu::uint32* count) override { return m_inner->GetNodesCount(count); }
  omu::result_t GetNodeName(omu::uint32 index, char* buffer, omu::uint32* size) override {
    return m_inner->GetNodeName(index, buffer, size);
  }
  omu::result_t GetValuesCount(omu::uint32* count) override { return m_inner->GetValuesCount(count); }
  omu::result_t GetValueName(omu::uint32 index, char* buffer, omu::uint32* size) override {
    return m_inner->GetValueName(index, buffer, size);
  }
  omu::result_t SetValue(const char* name, const omu::types::variant_t* value, omu::storage_option_t option) override {
    return m_inner->SetValue(name, value, option);
  }
  omu::result_t GetValue(omu::uint32 index, omu::types::variant_t* value, omu::storage_option_t option) override {
    return m_inner->GetValue(index, value, option);
  }
  omu::result_t GetValue(const char* name, omu::types::variant_t* value, omu::storage_option_t option) override {
    // The comparison is by content, and it throws before the inner storage is asked, so value
    // stays untouched. Only reads by name are caught; reads by index pass through.
    if (m_name == name) throw std::bad_alloc();
    return m_inner->GetValue(name, value, option);
  }
  omu::result_t Flush() override { return m_inner->Flush(); }

 private:
  // Being private, the destructor leaves Release as the way to end the object, so it has to be
  // made with new.
  virtual ~ThrowOnValue() { m_inner->Release(); }
  omu::result_t Wrap(omu::result_t result, omu::IStorage** node) {
    // The wrapper takes the reference returned by the inner call and hands the name on, which is
    // how the throwing value is found at any depth. Failed calls and null nodes are left as they
    // are.
    if (omu::Succeeded(result) && *node) *node = new ThrowOnValue(*node, m_name.c_str());
    return result;
  }
  omu::IStorage* m_inner;  // one reference, released with this node
  std::string m_name;
  omu::uint32 m_refs = 1;
};

// Records made for empty holders and pairs before an exception belong to them,
// at the top and below: nothing leaks, and what was read stays.
TEST(StorageSerializerExceptions, RecordsMadeBeforeAnExceptionAreKept) {
  StorageFixture fixture;
  Kennel kennel;
  kennel.resident.attach(NewRecord<Dog>(), &Dog::serObjDescriptor, omu::AllocStd::Instance());
  static_cast<Dog*>(kennel.resident.get())->legs = 3;
  ASSERT_EQ(fixture.Write(kennel), omu::sOk);
  // The wrapper releases one reference to the root when it dies; this one is added for it, so the
  // fixture keeps its own.
  fixture.root().AddRef();
  omu::objptr_t<ThrowOnValue> storage;
  storage.Attach(new ThrowOnValue(&fixture.root(), "name"));

  // The holder starts empty, so the read has to create the Kennel itself and put it in the holder
  // before the exception strikes.
  omu::anydescrptr_t<void> holder;
  EXPECT_EQ(fixture.serializer2()->Deserialize(holder, storage.Get(), 0, nullptr), omu::errOutOfMemory);
  ASSERT_EQ(holder.descriptor(), &Kennel::serObjDescriptor);
  const Kennel* read = static_cast<const Kennel*>(holder.get());
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->resident.get(), nullptr);
  // legs was read before the exception at "name", so the stored 3 must still be there.
  EXPECT_EQ(static_cast<const Dog*>(read->resident.get())->legs, 3u);

  omu::anydescrptr_t<void> untraced;
  EXPECT_EQ(fixture.serializer1()->Deserialize(untraced, storage.Get()), omu::errOutOfMemory);
  EXPECT_NE(untraced.get(), nullptr);
  // A pair below the top: its record is kept too.
  StorageFixture pairs;
  RegisterFieldKinds(pairs.locator().registry());
  PairField pairField;
  Dog* dog = NewRecord<Dog>();
  dog->legs = 5;
  // Take makes the pair the owner of dog, so the test must not free it separately.
  pairField.pair.Take(dog, Dog::serObjId);
  ASSERT_EQ(pairs.Write(pairField), omu::sOk);
  pairs.root().AddRef();
  omu::objptr_t<ThrowOnValue> pairStorage;
  pairStorage.Attach(new ThrowOnValue(&pairs.root(), "name"));
  PairField pairBack;
  // The same tree reads well without the wrapper, so the failure below comes from the thrown
  // exception alone.
  EXPECT_EQ(pairs.Read(&pairBack), omu::sOk) << "the tree without exceptions";
  // The pair is emptied so that the 5 legs checked below can only come from the second read, not
  // be left over from this one.
  pairBack.pair.Reset();
  omu::anydescrptr_t<void> into(&pairBack, &PairField::serObjDescriptor, nullptr);
  EXPECT_EQ(pairs.serializer2()->Deserialize(into, pairStorage.Get(), 0, nullptr), omu::errOutOfMemory);
  ASSERT_NE(pairBack.pair.As<Dog>(), nullptr);
  EXPECT_EQ(pairBack.pair.As<Dog>()->legs, 5u);
  // The pair needs this allocator to free its record: OwnedPair::Reset frees nothing when the
  // allocator is null.
  EXPECT_EQ(pairBack.pair.allocator, omu::AllocStd::Instance());

  // A raw record made by the call is destroyed again: nobody else could free it.
  void* raw = nullptr;
  EXPECT_EQ(fixture.serializer1()->Deserialize(storage.Get(), &raw, nullptr), omu::errOutOfMemory);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
}  // namespace serfix
