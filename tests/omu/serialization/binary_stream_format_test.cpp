// The binary stream format byte for byte: header, varints, fixed-width fields,
// strings, embedded records and their length prefixes.
#include <gtest/gtest.h>

#include "binary_fixture.h"
#include "omu/serialization/binary/internal/varint.h"

namespace serfix {
namespace {

class BinaryStreamFormat : public ::testing::Test {
 protected:
  BinaryFixture fixture;
};

TEST_F(BinaryStreamFormat, EmptyRecordIsHeaderAndUniqueId) {
  EXPECT_EQ(fixture.Write(Empty{}), (Bytes{0x01, 0x00, 0x00, 0x00, 0x81, 0xA0, 0xF0, 0xFA, 0x6C}));
}

TEST_F(BinaryStreamFormat, SerializationId300IsTwoBytes) {
  EXPECT_EQ(fixture.Write(Id300{}, omu::binNoHeader), (Bytes{0x82, 0x2C}));
}

TEST_F(BinaryStreamFormat, VersionNumberAtTopLevel) {
  const VersionNumber version{1, 2, 3, 4};
  EXPECT_EQ(fixture.Write(version), (Bytes{0x01, 0x00, 0x00, 0x00, 0x8D, 0xC8, 0xD1, 0xE8, 0x25, 0x01, 0x00, 0x02,
                                           0x00, 0x03, 0x00, 0x04, 0x00}));
}

TEST_F(BinaryStreamFormat, VersionNumberEmbeddedIsLengthPrefixed) {
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  const Bytes stream = fixture.Write(holder, omu::binNoHeader);
  const Bytes embedded{0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
  ASSERT_GE(stream.size(), embedded.size());
  EXPECT_EQ(Bytes(stream.end() - embedded.size(), stream.end()), embedded);
}

TEST_F(BinaryStreamFormat, HeaderTagIsTheFlagsLowWord) {
  const Bytes stream = fixture.Write(Empty{}, 0x00100005);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0x01, 0x00, 0x05, 0x00}));
}

TEST_F(BinaryStreamFormat, StreamModeHeader) {
  const Bytes stream = fixture.Write(Empty{}, omu::binStreamMode | 0x1);
  ASSERT_GE(stream.size(), 12u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 12),
            (Bytes{'s', 't', 'r', 'm', 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
}

// The bytes that follow the header and the record's id.
Bytes FieldBytes(const Bytes& stream, const omu::SerObjDescriptor& descriptor) {
  const std::size_t idLength = services::binary::VarintLength(descriptor.serializationId);
  return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(idLength), stream.end());
}

struct U32Case {
  uint32 value;
  Bytes bytes;
};

class VarintEncoding : public BinaryStreamFormat, public ::testing::WithParamInterface<U32Case> {};

TEST_P(VarintEncoding, ThirtyTwoBitFieldIsBigEndianBase128) {
  Scalars scalars;
  scalars.u32 = GetParam().value;
  const Bytes fields = FieldBytes(fixture.Write(scalars, omu::binNoHeader), Scalars::serObjDescriptor);
  // word (2 bytes) and i32 (1 byte for 0) come first.
  ASSERT_GE(fields.size(), 3 + GetParam().bytes.size());
  EXPECT_EQ(Bytes(fields.begin() + 3, fields.begin() + 3 + static_cast<std::ptrdiff_t>(GetParam().bytes.size())),
            GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Values, VarintEncoding,
                         ::testing::Values(U32Case{0, {0x00}}, U32Case{127, {0x7F}}, U32Case{128, {0x81, 0x00}},
                                           U32Case{0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}));

TEST_F(BinaryStreamFormat, ScalarFieldsInTableOrder) {
  Scalars scalars;
  scalars.word = 0x1234;
  scalars.i32 = -1;
  scalars.u32 = 5;
  scalars.i64 = 300;
  scalars.real = 0.0;
  scalars.flag = true;
  scalars.when = 1;
  scalars.byte = -2;
  EXPECT_EQ(FieldBytes(fixture.Write(scalars, omu::binNoHeader), Scalars::serObjDescriptor),
            (Bytes{0x34, 0x12, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x05, 0x82, 0x2C, 0x00, 0x01, 0x01, 0xFE}));
}

struct TextCase {
  const char* name;
  string_t text;
  u16string_t wide;
  uint32 flags;
  Bytes bytes;
};

class TextEncoding : public BinaryStreamFormat, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextEncoding, WritesAndReadsBack) {
  Texts texts;
  texts.text = GetParam().text;
  texts.wide = GetParam().wide;
  const uint32 flags = omu::binNoHeader | GetParam().flags;
  const Bytes stream = fixture.Write(texts, flags);
  EXPECT_EQ(FieldBytes(stream, Texts::serObjDescriptor), GetParam().bytes);
  Texts back;
  ASSERT_EQ(fixture.Read(stream, &back, flags), omu::sOk);
  EXPECT_EQ(back.text, GetParam().text);
  EXPECT_EQ(back.wide, GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, TextEncoding,
    ::testing::Values(TextCase{"Narrow", string_t("abc"), u16string_t(), 0, {0x03, 'a', 'b', 'c', 0x00}},
                      TextCase{"NarrowStreamMode", string_t("abc"), u16string_t(), omu::binStreamMode,
                               {0x04, 'a', 'b', 'c', 0x00, 0x00}},
                      TextCase{"EmptyBoth", string_t(), u16string_t(), 0, {0x00, 0x00}},
                      TextCase{"EmptyStreamMode", string_t(), u16string_t(), omu::binStreamMode, {0x00, 0x00}},
                      TextCase{"Utf16OneByteUnit", string_t(), u16string_t(u"A"), 0, {0x00, 0x01, 0x41}},
                      TextCase{"Utf16TwoByteUnit", string_t(), u16string_t(u"\u00e9"), 0, {0x00, 0x01, 0x81, 0x69}},
                      TextCase{"Utf16ThreeByteUnit", string_t(), u16string_t(u"\u4e2d"), 0,
                               {0x00, 0x01, 0x81, 0x9C, 0x2D}},
                      TextCase{"Utf16StreamMode", string_t(), u16string_t(u"hi"), omu::binStreamMode,
                               {0x00, 0x06, 'h', 'i', 0x00}},
                      TextCase{"Utf16StreamModeNonAscii", string_t(), u16string_t(u"\u00e9"), omu::binStreamMode,
                               {0x00, 0x04, 0x81, 0x69, 0x00}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(BinaryStreamFormat, AbsoluteLengthsPrefixTheTopLevelRecordWithItsEnd) {
  const VersionNumber version{1, 2, 3, 4};
  const Bytes stream = fixture.Write(version, omu::binAbsoluteLengths);
  // header 4, id 5, then the end offset 4 + 5 + 4 + 8 = 21.
  ASSERT_EQ(stream.size(), 21u);
  EXPECT_EQ(Bytes(stream.begin() + 9, stream.begin() + 13), (Bytes{21, 0, 0, 0}));
  VersionNumber back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binAbsoluteLengths), omu::sOk);
  EXPECT_EQ(back.build, 4);
}

TEST_F(BinaryStreamFormat, NoLengthPrefixFlagDropsEveryPrefix) {
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  const Bytes stream = fixture.Write(holder, omu::binNoHeader | omu::binNoLengthPrefix);
  EXPECT_EQ(FieldBytes(stream, HoldsVersion::serObjDescriptor), (Bytes{1, 0, 2, 0, 3, 0, 4, 0}));
}

TEST_F(BinaryStreamFormat, VectorsOfValuesRecordsBytesAndIdentifiers) {
  Lists lists;
  lists.numbers.push_back(1);
  lists.numbers.push_back(300);
  Item item;
  item.code = 7;
  item.label.assign("x");
  lists.items.push_back(item);
  lists.bytes.push_back(0xAB);
  lists.id.bytes[0] = 0x11;
  omu::guid_t other{};
  other.bytes[15] = 0x22;
  lists.ids.push_back(other);
  Bytes expected{0x02, 0x01, 0x82, 0x2C,                  // numbers: count, 1, 300
                 0x01, 0x03, 0x00, 0x00, 0x00, 0x07, 0x01, 'x',  // items: count, length 3, code, label
                 0x01, 0xAB,                              // bytes: length, byte
                 0x10, 0x11};                             // id: length 16, 16 bytes
  expected.insert(expected.end(), 15, 0x00);
  expected.push_back(0x01);  // ids: count, then the raw 16 bytes
  expected.insert(expected.end(), 15, 0x00);
  expected.push_back(0x22);
  const Bytes stream = fixture.Write(lists, omu::binNoHeader);
  EXPECT_EQ(FieldBytes(stream, Lists::serObjDescriptor), expected);

  Lists back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  EXPECT_EQ(back.numbers, lists.numbers);
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].label, item.label);
  EXPECT_EQ(back.bytes, lists.bytes);
  EXPECT_EQ(back.id, lists.id);
  EXPECT_EQ(back.ids, lists.ids);
}

TEST_F(BinaryStreamFormat, EnabledFlagFollowsAndInitializedFlagPrecedesItsValue) {
  Optionals optionals;
  optionals.limit = EnabledU32{5, 0};
  optionals.maybe = EnabledU32{9, 1};
  EXPECT_EQ(FieldBytes(fixture.Write(optionals, omu::binNoHeader), Optionals::serObjDescriptor),
            (Bytes{0x05, 0x00, 0x01, 0x09}));
  optionals.maybe.enabled = 0;
  EXPECT_EQ(FieldBytes(fixture.Write(optionals, omu::binNoHeader), Optionals::serObjDescriptor),
            (Bytes{0x05, 0x00, 0x00}));
}

TEST_F(BinaryStreamFormat, FieldOfTypeSeventyIsSkippedBothWays) {
  Skipping skipping;
  skipping.first = 1;
  skipping.unknown = 55;
  skipping.last = 3;
  const Bytes stream = fixture.Write(skipping, omu::binNoHeader);
  EXPECT_EQ(FieldBytes(stream, Skipping::serObjDescriptor), (Bytes{0x01, 0x03}));
  Skipping back;
  back.unknown = 8;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  EXPECT_EQ(back.first, 1u);
  EXPECT_EQ(back.unknown, 8u);
  EXPECT_EQ(back.last, 3u);
}

}  // namespace
}  // namespace serfix
