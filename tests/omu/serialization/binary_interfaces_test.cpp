// The binary serializer's interface operations: buffers, measuring, the size
// query, holders, records created while reading, and error chains.
#include <gtest/gtest.h>

#include "binary_fixture.h"
#include "omu/serialization/binary/internal/varint.h"
#include "omu/rtl/exception.h"
#include "support/counting_allocator.h"

namespace serfix {
namespace {

// Exercises the serializer's two calling interfaces at their edges: who supplies the output
// buffer, how the needed size is reported, who creates and owns a record while reading, and what
// an error carries. Most tests use the record without fields, whose stream is a 4-byte header and
// a 5-byte id, 9 bytes in all, so a 32-byte block is ample and a 4-byte block is filled by the
// header alone. Reading tests first write a stream through the fixture and then read it back,
// whole or damaged.
constexpr std::size_t kEmptyStreamSize = 9;

class BinaryInterfaces : public ::testing::Test {
 protected:
  // Members are built in declaration order, so this holder is made before the record it points at.
  // It may keep the address but must not read through it yet. The null allocator leaves the record
  // to the test.
  const omu::anydescrptr_t<void> emptyHolder{&empty, &Empty::serObjDescriptor, nullptr};
  Empty empty;
  BinaryFixture fixture;
};

TEST_F(BinaryInterfaces, CallersBufferLargeEnoughHoldsTheStream) {
  unsigned char block[32];
  unsigned char* buffer = block;
  // The size goes in as the block's capacity, 32, and comes out as the bytes written, 9.
  uint32 size = sizeof(block);
  ASSERT_EQ(fixture.serializer1()->Serialize(emptyHolder, nullptr, &buffer, &size, 0), omu::sOk);
  EXPECT_EQ(buffer, block);
  EXPECT_EQ(size, kEmptyStreamSize);
}

TEST_F(BinaryInterfaces, CallersBufferTooSmallWithoutAllocator) {
  unsigned char block[4];
  unsigned char* buffer = block;
  uint32 size = sizeof(block);
  EXPECT_EQ(fixture.serializer1()->Serialize(emptyHolder, nullptr, &buffer, &size, 0), omu::errBufferTooSmall);
  // Without the measuring flag a failed call leaves size at 4, so it says nothing about the room
  // needed. With the flag the result is still an error, but size becomes 9.
  EXPECT_EQ(size, sizeof(block));
  // Measuring goes on to the end and reports the size needed.
  EXPECT_EQ(fixture.serializer1()->Serialize(emptyHolder, nullptr, &buffer, &size, omu::binMeasureWhenTooSmall),
            omu::errBufferTooSmall);
  EXPECT_EQ(buffer, block);
  EXPECT_EQ(size, kEmptyStreamSize);
}

// The fifth byte no longer fits the block, so the stream moves to memory from the allocator. The
// caller's block is never passed to Free, which bad_frees would show, and the caller owns the new
// one.
TEST_F(BinaryInterfaces, OutgrownCallersBufferIsReplacedFromTheAllocator) {
  test_support::CountingAllocator allocator;
  unsigned char block[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  unsigned char* buffer = block;
  uint32 size = sizeof(block);
  ASSERT_EQ(fixture.serializer1()->Serialize(emptyHolder, &allocator, &buffer, &size, 0), omu::sOk);
  EXPECT_NE(buffer, block);
  EXPECT_EQ(size, kEmptyStreamSize);
  // Index 4 is the first byte past the old block and the first of the id, so it shows that writing
  // went on correctly after the move.
  EXPECT_EQ(buffer[4], 0x81);
  EXPECT_EQ(allocator.live(), 1);
  EXPECT_EQ(allocator.bad_frees(), 0);
  allocator.Free(buffer);
}

TEST_F(BinaryInterfaces, NullBufferPointerIsAnInvalidArgument) {
  uint32 size = 0;
  EXPECT_EQ(fixture.serializer1()->Serialize(emptyHolder, nullptr, nullptr, &size, 0), omu::errInvalidArgument);
  EXPECT_EQ(fixture.serializer1()->Deserialize(nullptr, 0, nullptr, nullptr), omu::errInvalidArgument);
}

TEST_F(BinaryInterfaces, SerializedSizeOfTheEmptyRecord) {
  const omu::BinaryStreamHeader header{0, 0};
  uint32 size = 0;
  // Measuring ends with errBufferTooSmall even when it works. A caller has to use the size and not
  // treat this code as a failure.
  EXPECT_EQ(fixture.serializer2()->GetSerializedSize(&emptyHolder, &header, &size, nullptr), omu::errBufferTooSmall);
  EXPECT_EQ(size, 4u + 5u);
}

// The fields are filled so that varying widths must be added up correctly: text in two encodings,
// a vector of records, and a number that takes five bytes as a varint.
TEST_F(BinaryInterfaces, SerializedSizeMatchesTheStream) {
  Order order;
  order.customer.assign("a customer with a long name");
  order.note.assign(u"note");
  order.lines.resize(3);
  order.tags.push_back(0xFFFFFFFF);
  order.payload.resize(300);
  const omu::anydescrptr_t<void> holder(&order, &Order::serObjDescriptor, nullptr);
  const omu::BinaryStreamHeader header{0, 0};
  uint32 size = 0;
  fixture.serializer2()->GetSerializedSize(&holder, &header, &size, nullptr);
  EXPECT_EQ(size, fixture.Write(order).size());
}

TEST_F(BinaryInterfaces, SecondInterfaceWithoutAllocatorNeverMeasures) {
  unsigned char block[4];
  omu::range output{block, block + sizeof(block)};
  const omu::BinaryStreamHeader header{0, 0};
  EXPECT_EQ(fixture.serializer2()->Serialize(&emptyHolder, nullptr, &header, &output, nullptr),
            omu::errBufferTooSmall);
  // The output range still begins at the caller's block after the failure, so no replacement
  // memory changes hands.
  EXPECT_EQ(output.begin, block);
}

// A holder with no record or descriptor gets both from the id in the stream. The record comes from
// the locator's allocator, and the holder remembers it in order to free the record. The inner
// block ends the lives of holder and serializer before live() is checked.
TEST_F(BinaryInterfaces, EmptyHolderReceivesTheRecordNamedByTheStream) {
  test_support::CountingAllocator allocator;
  Locator locator;
  locator.SetAllocator(&allocator);
  {
    omu::objptr_t<omu::IBinarySerializer2> serializer;
    serializer.Attach(new services::BinarySerializer(&locator, nullptr, 1, true));
    const Bytes stream = fixture.Write(VersionNumber{1, 2, 3, 4});
    omu::anydescrptr_t<void> holder;
    omu::BinaryStreamHeader header{0, 0};
    omu::const_range input{stream.data(), stream.data() + stream.size()};
    ASSERT_EQ(serializer->Deserialize(&holder, &header, &input, nullptr), omu::sOk);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(input.end - input.begin, static_cast<std::ptrdiff_t>(stream.size()));
    ASSERT_EQ(holder.descriptor(), &VersionNumber::serObjDescriptor);
    EXPECT_EQ(holder.allocator(), &allocator);
    EXPECT_EQ(static_cast<const VersionNumber*>(holder.get())->revision, 3);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST_F(BinaryInterfaces, RawDeserializeCreatesTheRecord) {
  const Bytes stream = fixture.Write(VersionNumber{5, 6, 7, 8});
  // A null record pointer asks the serializer to create the record. The caller then owns it and
  // frees it with the standard allocator.
  void* record = nullptr;
  ASSERT_EQ(fixture.serializer1()->Deserialize(stream.data(), static_cast<uint32>(stream.size()), &record, nullptr),
            omu::sOk);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(static_cast<VersionNumber*>(record)->major, 5);
  omu::AllocStd::Instance()->Free(record);
}

TEST_F(BinaryInterfaces, ExpectedTypeMismatchFailsBeforeAnyField) {
  const Bytes stream = fixture.Write(VersionNumber{1, 2, 3, 4});
  // This record has no fields, so the error can only come from comparing its id with the one in
  // the stream.
  Empty other;
  EXPECT_EQ(fixture.Read(stream, &other), omu::errNotMatched);
}

TEST_F(BinaryInterfaces, AnyValueFieldKeepsItsTag) {
  AnyValue written;
  omu::types::byte_vector_t bytes;
  bytes.push_back(1);
  bytes.push_back(2);
  written.any.assign(bytes);
  // The flag has to be the same for writing and reading, since the stream does not tell that its
  // header was left out.
  const Bytes stream = fixture.Write(written, omu::binNoHeader);
  AnyValue read;
  ASSERT_EQ(fixture.Read(stream, &read, omu::binNoHeader), omu::sOk);
  ASSERT_EQ(read.any.tag(), omu::types::vtByteVector);
  EXPECT_EQ(read.any.as<omu::types::byte_vector_t>(), bytes);
}

TEST_F(BinaryInterfaces, AnyValueFieldRoundTripsValuesAndRecords) {
  AnyValue written;
  written.any.assign(u"text");
  AnyValue read;
  ASSERT_EQ(fixture.Read(fixture.Write(written), &read), omu::sOk);
  ASSERT_EQ(read.any.tag(), omu::types::vtU16String);
  EXPECT_EQ(read.any.as<u16string_t>(), u16string_t(u"text"));

  VersionNumber version{1, 2, 3, 4};
  written.any.assign(omu::types::record_holder_t(&version, &VersionNumber::serObjDescriptor, nullptr),
                     omu::AllocStd::Instance());
  // The same target still holds the string from the first read, so this also shows that an old
  // value is replaced by one of another type.
  ASSERT_EQ(fixture.Read(fixture.Write(written), &read), omu::sOk);
  ASSERT_EQ(read.any.tag(), omu::types::vtRecord);
  const auto& held = read.any.as<omu::types::record_holder_t>();
  ASSERT_EQ(held.descriptor(), &VersionNumber::serObjDescriptor);
  EXPECT_EQ(static_cast<const VersionNumber*>(held.get())->build, 4);

  written.any.clear();
  const Bytes emptyStream = fixture.Write(written, omu::binNoHeader);
  // An empty value costs one byte after the record's id.
  EXPECT_EQ(emptyStream.size(), services::binary::VarintLength(AnyValue::serObjId) + 1);
}

TEST_F(BinaryInterfaces, FailureInsideAVectorElementGivesOneErrorPerLevel) {
  Lists lists;
  lists.items.resize(3);
  Bytes stream = fixture.Write(lists, omu::binNoHeader);
  // Element 2's label length (its last byte before the bytes vector) claims more than is left.
  const std::size_t idLength = services::binary::VarintLength(Lists::serObjId);
  // After the id come the count of numbers (1) and of items (1), two whole elements of 6 bytes (4
  // for the length prefix, 1 for code, 1 for the empty label), then the third element's prefix (4)
  // and code (1). The label length is thus 19 bytes past the id.
  const std::size_t element2Label = idLength + 1 + 1 + 2 * 6 + 4 + 1;
  ASSERT_EQ(stream[element2Label], 0x00);
  stream[element2Label] = 0x05;

  Lists read;
  omu::anydescrptr_t<void> holder(&read, &Lists::serObjDescriptor, nullptr);
  omu::BinaryStreamHeader header{omu::binNoHeader, 0};
  omu::const_range input{stream.data(), stream.data() + stream.size()};
  omu::objptr_t<omu::IErrorInfo> error;
  ASSERT_EQ(fixture.serializer2()->Deserialize(&holder, &header, &input, error.Ref()), omu::errUnspecified);
  ASSERT_TRUE(error);

  omu::result_t result = 0;
  error->GetResult(&result);
  EXPECT_EQ(result, omu::errUnspecified);
  omu::types::u16string_t text;
  error->GetDescription(&text);
  EXPECT_EQ(text, u16string_t(u"Serializer can't deserialize specified object with specified descriptor"));

  omu::objptr_t<omu::IBinarySerializerErrorContext> inner;
  // The chain starts at the innermost failure, Item.label, and despite its name GetInnerContext
  // steps outwards, here to Lists.items. Only the outer level has an element index, 2; the label
  // is no element and carries kNoElementIndex.
  ASSERT_EQ(error->QueryInterface(OMU_UUID_OF(omu::IBinarySerializerErrorContext), inner.RefVoid()), omu::sOk);
  omu::SerializerFieldInfo info;
  inner->GetFieldInfo(&info);
  EXPECT_EQ(info.recordTypeName, string_t("Item"));
  EXPECT_EQ(info.fieldName, string_t("label"));
  EXPECT_TRUE(info.simpleValue);
  EXPECT_EQ(info.index, services::kNoElementIndex);
  uint32 dataSize = 0;
  inner->GetDataSize(&dataSize);
  // The size counts the bytes read up to and including the bad length, hence the index plus one.
  EXPECT_EQ(dataSize, element2Label + 1);

  omu::objptr_t<omu::IBinarySerializerErrorContext> outer;
  ASSERT_EQ(inner->GetInnerContext(outer.Ref()), omu::sOk);
  outer->GetFieldInfo(&info);
  EXPECT_EQ(info.recordTypeName, string_t("Lists"));
  EXPECT_EQ(info.fieldName, string_t("items"));
  EXPECT_FALSE(info.simpleValue);
  EXPECT_EQ(info.index, 2u);
  omu::objptr_t<omu::IBinarySerializerErrorContext> end;
  EXPECT_EQ(outer->GetInnerContext(end.Ref()), omu::sFalse);
  EXPECT_FALSE(end);
}

TEST_F(BinaryInterfaces, SuccessLeavesTheErrorPointerAlone) {
  // The marker is not a usable pointer. Success must neither write nor release it, so a caller who
  // tests the pointer afterwards has to null it first.
  omu::IErrorInfo* error = reinterpret_cast<omu::IErrorInfo*>(0x1);
  omu::range output{nullptr, nullptr};
  const omu::BinaryStreamHeader header{0, 0};
  ASSERT_EQ(fixture.serializer2()->Serialize(&emptyHolder, omu::AllocStd::Instance(), &header, &output, &error),
            omu::sOk);
  EXPECT_EQ(error, reinterpret_cast<omu::IErrorInfo*>(0x1));
  omu::AllocStd::Instance()->Free(output.begin);
}

TEST_F(BinaryInterfaces, ModeOtherThanZeroOrOneIsRefused) {
  // The refusal comes from the constructor, so no serializer exists after it.
  EXPECT_THROW(services::BinarySerializer(&fixture.locator(), nullptr, 2, true), omu::RuntimeError);
}

TEST_F(BinaryInterfaces, WithoutDescriptorSourceNothingIsWritten) {
  Locator locator;
  // Creating the serializer still works without the provider; the lack of it shows on the first
  // call. An allocator is passed so that the missing buffer cannot be the reason.
  locator.SetOfferProvider(false);
  omu::objptr_t<omu::IBinarySerializer> serializer;
  serializer.Attach(new services::BinarySerializer(&locator, nullptr, 0, true));
  unsigned char* buffer = nullptr;
  uint32 size = 0;
  EXPECT_EQ(serializer->Serialize(emptyHolder, omu::AllocStd::Instance(), &buffer, &size, 0), omu::errNotInitialized);
}

}  // namespace
}  // namespace serfix
