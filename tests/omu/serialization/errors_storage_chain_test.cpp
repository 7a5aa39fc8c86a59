// Error objects of the storage serializer: one per record level of a failure,
// innermost first, with their texts and nodes; missing data and strict reading.
#include <gtest/gtest.h>

#include "omu/serialization/errors/serializer_error.h"
#include "storage_fixture.h"

namespace serfix {
namespace {

class StorageErrors : public ::testing::Test {
 protected:
  static omu::SerializerFieldInfo InfoOf(omu::IStorageSerializerErrorContext* context) {
    omu::SerializerFieldInfo info;
    EXPECT_EQ(context->GetFieldInfo(&info), omu::sOk);
    return info;
  }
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
  major.assign(static_cast<uint16>(1));
  partial.root().SetValue("major", &major, 0);

  VersionNumber read{9, 9, 9, 9};
  ASSERT_EQ(partial.Read(&read), omu::sOk);
  EXPECT_EQ(read.major, 1);
  EXPECT_EQ(read.minor, 9);

  omu::objptr_t<omu::IErrorInfo> error;
  EXPECT_EQ(partial.Read(&read, omu::storStrict, error.Ref()), omu::errFileNotFound);
  ASSERT_TRUE(error);
  EXPECT_EQ(DescriptionOf(error.Get()), u16string_t(u"Value not found"));
  const auto context = ContextOf(error.Get());
  const omu::SerializerFieldInfo info = InfoOf(context.Get());
  EXPECT_EQ(info.fieldName, string_t("minor"));
  EXPECT_EQ(info.recordTypeName, string_t("ModuleVersionNumber"));
  EXPECT_EQ(info.index, services::kNoElementIndex);
  EXPECT_TRUE(info.simpleValue);
  omu::objptr_t<omu::IStorage> node;
  ASSERT_EQ(context->GetStorage(node.Ref()), omu::sOk);
  EXPECT_EQ(node.Get(), static_cast<omu::IStorage*>(&partial.root()));
  omu::objptr_t<omu::IStorageSerializerErrorContext> next;
  EXPECT_EQ(context->GetInnerContext(next.Ref()), omu::sFalse);
  EXPECT_EQ(context->GetStorage(nullptr), omu::errInvalidArgument);
}

TEST_F(StorageErrors, MissingNodeIsToleratedUnlessStrict) {
  StoreUniqueId(HoldsVersion::serObjId);
  HoldsVersion read;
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
  fixture.root().Child("items")->Child("0002")->SetValue("label", &wrong, 0);

  Lists read;
  omu::objptr_t<omu::IErrorInfo> error;
  ASSERT_EQ(fixture.Read(&read, 0, error.Ref()), omu::errInvalidType);
  ASSERT_TRUE(error);
  EXPECT_EQ(DescriptionOf(error.Get()), u16string_t(u"Invalid type of the value"));

  const auto inner = ContextOf(error.Get());
  omu::SerializerFieldInfo info = InfoOf(inner.Get());
  EXPECT_EQ(info.recordTypeName, string_t("Item"));
  EXPECT_EQ(info.fieldName, string_t("label"));
  EXPECT_EQ(info.index, services::kNoElementIndex);

  omu::objptr_t<omu::IStorageSerializerErrorContext> outer;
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
  EXPECT_EQ(error->QueryInterface(0, primary.RefVoid()), omu::sOk);
  EXPECT_EQ(primary.Get(), error.Get());
  void* other = nullptr;
  EXPECT_EQ(error->QueryInterface(OMU_UUID_OF(omu::IBinarySerializerErrorContext), &other), omu::errNoInterface);
  omu::result_t result = 0;
  EXPECT_EQ(error->GetResult(&result), omu::sOk);
  EXPECT_EQ(result, omu::errFileNotFound);
}

TEST_F(StorageErrors, OtherCodesAreDescribedByTheirResultCodeText) {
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

}  // namespace
}  // namespace serfix
