// The binary stream format byte for byte: header, varints, fixed-width fields,
// strings, embedded records and their length prefixes.
#include <gtest/gtest.h>

#include <iterator>

#include "binary_fixture.h"
#include "field_kinds_fixture.h"
#include "omu/serialization/binary/internal/varint.h"

namespace serfix {
namespace {

// Pins the stream down to single bytes, so that a change in layout fails here even if writing and
// reading still agree with each other. Each test fills a record, writes it through the shared
// fixture and compares the result with bytes spelled out by hand; many then read the stream into a
// second record. Most leave the header out and strip the record's id, which keeps the expected
// bytes to the fields alone. The later group registers extra record types first, to reach pairs,
// holders, pointers and custom handlers.
class BinaryStreamFormat : public ::testing::Test {
 protected:
  BinaryFixture fixture;
};

TEST_F(BinaryStreamFormat, EmptyRecordIsHeaderAndUniqueId) {
  // The first four bytes are two little-endian words, version 1 and a zero tag. The id follows as
  // a varint: its first four bytes have the top bit set, and the clear top bit of the fifth ends
  // it.
  EXPECT_EQ(fixture.Write(Empty{}), (Bytes{0x01, 0x00, 0x00, 0x00, 0x81, 0xA0, 0xF0, 0xFA, 0x6C}));
}

TEST_F(BinaryStreamFormat, SerializationId300IsTwoBytes) {
  // 300 is 2 * 128 + 44. The higher group goes first with the top bit set, 0x82, and the last one
  // plain, 0x2C.
  EXPECT_EQ(fixture.Write(Id300{}, omu::binNoHeader), (Bytes{0x82, 0x2C}));
}

TEST_F(BinaryStreamFormat, VersionNumberAtTopLevel) {
  const VersionNumber version{1, 2, 3, 4};
  // A top-level record has no length prefix: the four words follow the id directly, each with its
  // low byte first.
  EXPECT_EQ(fixture.Write(version), (Bytes{0x01, 0x00, 0x00, 0x00, 0x8D, 0xC8, 0xD1, 0xE8, 0x25, 0x01, 0x00, 0x02,
                                           0x00, 0x03, 0x00, 0x04, 0x00}));
}

TEST_F(BinaryStreamFormat, VersionNumberEmbeddedIsLengthPrefixed) {
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  const Bytes stream = fixture.Write(holder, omu::binNoHeader);
  // The prefix is a four-byte little-endian 8. It counts the four words after it and not itself.
  const Bytes embedded{0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
  ASSERT_GE(stream.size(), embedded.size());
  EXPECT_EQ(Bytes(stream.end() - embedded.size(), stream.end()), embedded);
}

TEST_F(BinaryStreamFormat, HeaderTagIsTheFlagsLowWord) {
  // Only 0x0005 of 0x00100005 reaches the stream, in the second header word. The upper half steers
  // the writer and is not stored.
  const Bytes stream = fixture.Write(Empty{}, 0x00100005);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0x01, 0x00, 0x05, 0x00}));
}

TEST_F(BinaryStreamFormat, StreamModeHeader) {
  // Stream mode replaces the 4-byte header with 12 bytes: four letters and two little-endian
  // numbers. The low flag bit set here does not appear as a tag word.
  const Bytes stream = fixture.Write(Empty{}, omu::binStreamMode | 0x1);
  ASSERT_GE(stream.size(), 12u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 12),
            (Bytes{'s', 't', 'r', 'm', 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
}

// The bytes that follow the header and the record's id.
Bytes FieldBytes(const Bytes& stream, const omu::SerObjDescriptor& descriptor) {
  // Only the id is cut off, by its computed length, so the stream must have been written with
  // binNoHeader. With a 4-byte header in front, the result would start too early.
  const std::size_t idLength = services::binary::VarintLength(descriptor.serializationId);
  return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(idLength), stream.end());
}

struct U32Case {
  uint32 value;
  Bytes bytes;
};

class VarintEncoding : public BinaryStreamFormat, public ::testing::WithParamInterface<U32Case> {};

// Covers the limits of the varint. 127 is the largest value in one byte, and 128 becomes 0x81
// 0x00. 0xFFFFFFFF needs five bytes: the leading one carries 4 bits and the others 7 each, 32
// together.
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

// Widths differ by kind. The word is a fixed two bytes, low byte first. The i32 of -1 is written
// as its unsigned pattern and so takes the full five bytes. The real 0.0 takes a single byte, and
// the byte field goes out raw, -2 as 0xFE.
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

// One row gives both strings, the flags to add, and the field bytes expected: text first, then
// wide. The name becomes part of the test's name, so it must be unique and without spaces.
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
  // The read below gets the same flags as the write. Stream mode changes what a length means, and
  // reading in the other mode would take the wrong number of bytes.
  const uint32 flags = omu::binNoHeader | GetParam().flags;
  const Bytes stream = fixture.Write(texts, flags);
  EXPECT_EQ(FieldBytes(stream, Texts::serObjDescriptor), GetParam().bytes);
  Texts back;
  ASSERT_EQ(fixture.Read(stream, &back, flags), omu::sOk);
  EXPECT_EQ(back.text, GetParam().text);
  EXPECT_EQ(back.wide, GetParam().wide);
}

// Normally a length counts characters or UTF-16 units and no terminator is stored. Stream mode
// stores one and counts it, so "abc" has length 4, while an empty string stays 0. Units are
// varints: U+00E9 is 1 * 128 + 105, giving 0x81 0x69. In stream mode a UTF-16 length counts bytes
// in memory, not in the stream: one unit and its terminator give 4, although three bytes follow.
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
  // The prefix holds the offset where the record ends, counted from the start of the stream. A
  // relative length would be 8 here, and by default a top-level record would have no prefix at
  // all.
  EXPECT_EQ(Bytes(stream.begin() + 9, stream.begin() + 13), (Bytes{21, 0, 0, 0}));
  VersionNumber back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binAbsoluteLengths), omu::sOk);
  EXPECT_EQ(back.build, 4);
}

TEST_F(BinaryStreamFormat, NoLengthPrefixFlagDropsEveryPrefix) {
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  const Bytes stream = fixture.Write(holder, omu::binNoHeader | omu::binNoLengthPrefix);
  // Only the 8 value bytes remain, with no count before them. A reader without this flag would
  // take the first values for a length.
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
  // Completes the single identifier: its first byte 0x11 is already in the list, and 15 zeros make
  // 16.
  expected.insert(expected.end(), 15, 0x00);
  expected.push_back(0x01);  // ids: count, then the raw 16 bytes
  expected.insert(expected.end(), 15, 0x00);
  // The last of the 16 bytes of the one element. Elements of an identifier vector have no length
  // of their own, unlike the single identifier above with its 0x10.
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

// The two flags behave differently when off. The limit writes its value 5 and then the flag, even
// for a flag of 0. The other writes the flag first and the value only when it is set, so 01 09
// shrinks to 00 and the 9 is lost.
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
  // The 55 leaves no trace in the stream, not even a placeholder, so the first and last fields are
  // adjacent.
  EXPECT_EQ(FieldBytes(stream, Skipping::serObjDescriptor), (Bytes{0x01, 0x03}));
  Skipping back;
  // Preset to a value that occurs nowhere in the stream, to show that reading leaves the skipped
  // field as it was.
  back.unknown = 8;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  EXPECT_EQ(back.first, 1u);
  EXPECT_EQ(back.unknown, 8u);
  EXPECT_EQ(back.last, 3u);
}

// ---- field kinds that no table of the system uses ----------------------------

class BinaryFieldKinds : public BinaryStreamFormat {
 protected:
  // The fixture and its registry are new for each test, so the extra record types have to be
  // registered each time, before the first write or read.
  void SetUp() override { RegisterFieldKinds(fixture.locator().registry()); }
};

Bytes Varint(uint64 value) {
  unsigned char out[services::binary::kMaxVarint64Bytes];
  // EncodeVarint returns the number of bytes it wrote, which marks the end of the used part of the
  // buffer.
  return Bytes(out, out + services::binary::EncodeVarint(value, out));
}

// A record behind a pair, holder or pointer: presence, id, length-prefixed fields.
Bytes Referenced(uint32 id, const Bytes& fields) {
  // The length is kept in one byte and padded with three zeros, so this helper is right only for
  // fields of up to 255 bytes; 256 would turn into 0.
  const auto n = static_cast<unsigned char>(fields.size());
  return Concat({{0x01}, Varint(id), {n, 0x00, 0x00, 0x00}, fields});
}

// Dog{legs, "rex"}: its base part (length-prefixed), then its name.
const Bytes kDogFields{0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 'r', 'e', 'x'};

// An empty pair is a single zero byte. A full one is a 1, the id, a length and the fields. The id
// is that of the record actually held, which lets the reader create the derived type again.
TEST_F(BinaryFieldKinds, ObjectPairIsWrittenAsAReferencedRecordAndReadBack) {
  PairField empty;
  empty.after = 7;
  PairField full;
  full.pair.Take(NewDog(4, "rex"), Dog::serObjId);
  full.after = 7;
  struct Case {
    const char* name;
    const PairField* record;
    Bytes fields;
  };
  const Case cases[] = {
      {"empty pair", &empty, {0x00, 0x07}},
      {"pair with a derived record", &full, Concat({Referenced(Dog::serObjId, kDogFields), {0x07}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = fixture.Write(*c.record, omu::binNoHeader);
    EXPECT_EQ(FieldBytes(stream, PairField::serObjDescriptor), c.fields);
    PairField back;
    ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
    EXPECT_EQ(back.after, 7u);
    EXPECT_EQ(back.pair.serializationId, c.record->pair.serializationId);
    // A record created by the read comes with the allocator that must free it; an empty pair has
    // none.
    EXPECT_EQ(back.pair.allocator != nullptr, c.record->pair.object != nullptr);
    if (const Dog* dog = back.pair.As<Dog>()) {
      EXPECT_EQ(dog->legs, 4u);
      EXPECT_STREQ(dog->name.c_str(), "rex");
    }
  }
}

TEST_F(BinaryFieldKinds, ObjectPairReadChecksTheRecordType) {
  PairField full;
  full.pair.Take(NewDog(4, "rex"), Dog::serObjId);
  const Bytes dogStream = fixture.Write(full, omu::binNoHeader);

  // A pair that already holds a record is filled in place when the types agree.
  PairField same;
  Dog* own = NewDog(1, "old");
  same.pair.Take(own, Dog::serObjId);
  ASSERT_EQ(fixture.Read(dogStream, &same, omu::binNoHeader), omu::sOk);
  // The address is unchanged while the legs go from 1 to 4: the existing record was filled, not
  // replaced.
  EXPECT_EQ(same.pair.object, own);
  EXPECT_EQ(own->legs, 4u);

  // ... and refused when they do not.
  PairField other;
  other.pair.Take(NewRecord<Animal>(), Animal::serObjId);
  // For a filled pair the type has to match the stream exactly. An Animal is refused here,
  // although an empty pair accepts the same Dog.
  EXPECT_EQ(fixture.Read(dogStream, &other, omu::binNoHeader), omu::errNotMatched);

  // A stream may not put a record of an unrelated type into an empty pair.
  const Bytes stoneStream = Concat({Varint(PairField::serObjId), Referenced(Stone::serObjId, {0x05}), {0x07}});
  PairField empty;
  EXPECT_EQ(fixture.Read(stoneStream, &empty, omu::binNoHeader), omu::errUnspecified);
  EXPECT_EQ(empty.pair.object, nullptr);
}

TEST_F(BinaryFieldKinds, VectorsOfPairsAndHoldersWriteEachElementAsAReferencedRecord) {
  PairList list;
  list.pairs.resize(2);
  list.pairs[0].Take(NewDog(4, "rex"), Dog::serObjId);
  list.holderSlots.resize(2);
  list.holderSlots[1].attach(NewDog(4, "rex"), &Dog::serObjDescriptor, omu::AllocStd::Instance());
  list.after = 3;
  const Bytes dog = Referenced(Dog::serObjId, kDogFields);
  const Bytes stream = fixture.Write(list, omu::binNoHeader);
  EXPECT_EQ(FieldBytes(stream, PairList::serObjDescriptor),
            Concat({{0x02}, dog, {0x00}, {0x00}, {0x00}, {0x02, 0x00}, dog, {0x03}}));

  PairList back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  ASSERT_EQ(back.pairs.size(), 2u);
  ASSERT_NE(back.pairs[0].As<Dog>(), nullptr);
  EXPECT_STREQ(back.pairs[0].As<Dog>()->name.c_str(), "rex");
  EXPECT_EQ(back.pairs[1].object, nullptr);
  ASSERT_EQ(back.holderSlots.size(), 2u);
  EXPECT_EQ(back.holderSlots[0].get(), nullptr);
  // The holder gets its descriptor from the id in the stream, so it knows the concrete type
  // without help from the field.
  EXPECT_EQ(back.holderSlots[1].descriptor(), &Dog::serObjDescriptor);
  EXPECT_EQ(back.after, 3u);
}

// Nothing in the stream shows that these fields are pointers: there is no presence byte and no id,
// just the value as a direct field would write it, with records still length-prefixed. The reader
// creates no targets either, so each pointer must already lead to an object that can be filled.
TEST_F(BinaryFieldKinds, PointerAndIndirectionFieldsCarryThePointedToValue) {
  uint32 number = 42;
  string_t text("ab");
  VersionNumber version{1, 2, 3, 4};
  VersionNumber typed{5, 6, 7, 8};
  vector_t<uint32> numbers;
  numbers.push_back(1);
  numbers.push_back(2);
  string_t name("n");
  const Pointers record{&number, &text, &version, &typed, &numbers, &name};
  const Bytes stream = fixture.Write(record, omu::binNoHeader);
  EXPECT_EQ(FieldBytes(stream, Pointers::serObjDescriptor),
            (Bytes{0x2A, 0x02, 'a', 'b', 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x08,
                   0x00, 0x00, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x02, 0x01, 0x02, 0x01, 'n'}));

  uint32 number2 = 0;
  string_t text2;
  VersionNumber version2;
  VersionNumber typed2;
  vector_t<uint32> numbers2;
  string_t name2;
  Pointers back{&number2, &text2, &version2, &typed2, &numbers2, &name2};
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  EXPECT_EQ(number2, 42u);
  EXPECT_STREQ(text2.c_str(), "ab");
  EXPECT_EQ(version2.build, 4);
  EXPECT_EQ(typed2.major, 5);
  EXPECT_EQ(numbers2.size(), 2u);
  EXPECT_STREQ(name2.c_str(), "n");
}

TEST_F(BinaryFieldKinds, NullPointerFailsTheFieldBothWays) {
  uint32 number = 42;
  string_t text("ab");
  VersionNumber version{1, 2, 3, 4};
  VersionNumber typed{5, 6, 7, 8};
  vector_t<uint32> numbers;
  string_t name("n");
  const Pointers whole{&number, &text, &version, &typed, &numbers, &name};
  const Bytes stream = fixture.Write(whole, omu::binNoHeader);
  // The entries follow the order of kPointersFields, since the loop uses one index for both and
  // the trace would otherwise name the wrong field.
  void (*const clear[])(Pointers&) = {
      [](Pointers& p) { p.number = nullptr; },  [](Pointers& p) { p.text = nullptr; },
      [](Pointers& p) { p.version = nullptr; }, [](Pointers& p) { p.typed = nullptr; },
      [](Pointers& p) { p.numbers = nullptr; }, [](Pointers& p) { p.name = nullptr; },
  };
  for (std::size_t i = 0; i < std::size(clear); ++i) {
    SCOPED_TRACE(kPointersFields[i].name);
    // A fresh copy on each round keeps exactly one pointer null, so the error belongs to that
    // field.
    Pointers record = whole;
    clear[i](record);
    omu::result_t result = omu::sOk;
    fixture.Write(record, omu::binNoHeader, &result);
    EXPECT_EQ(result, omu::errInvalidArgument);
    EXPECT_EQ(fixture.Read(stream, &record, omu::binNoHeader), omu::errInvalidArgument);
  }
}

TEST_F(BinaryFieldKinds, CustomHandlerWritesAndReadsItsField) {
  const Handled top{1, 0x01020304};
  const Bytes stream = fixture.Write(top, omu::binNoHeader);
  // The handler's value takes four bytes, high byte first, without a length. A varint or a
  // little-endian number would look different, which is why each byte of the value is distinct.
  EXPECT_EQ(FieldBytes(stream, Handled::serObjDescriptor), (Bytes{0x01, 0x01, 0x02, 0x03, 0x04}));
  Handled back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  EXPECT_EQ(back.before, 1u);
  EXPECT_EQ(back.temperature, 0x01020304u);

  // The handler reads the rest of its record; the record's end is passed over
  // it, so the enclosing record's next field reads right.
  HoldsHandled outer;
  outer.inner = Handled{1, 21};
  outer.after = 9;
  const Bytes nested = fixture.Write(outer, omu::binNoHeader);
  // The inner record's prefix is 5: one byte for the field before and four from the handler. 21 is
  // 0x15 in the last of those four, and the outer field 9 follows.
  EXPECT_EQ(FieldBytes(nested, HoldsHandled::serObjDescriptor),
            (Bytes{0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x09}));
  HoldsHandled outerBack;
  ASSERT_EQ(fixture.Read(nested, &outerBack, omu::binNoHeader), omu::sOk);
  EXPECT_EQ(outerBack.inner.temperature, 21u);
  EXPECT_EQ(outerBack.after, 9u);

  // A handler's failure fails the read.
  const Bytes cut(stream.begin(), stream.end() - 1);
  EXPECT_EQ(fixture.Read(cut, &back, omu::binNoHeader), omu::errOutOfSpace);
}

TEST_F(BinaryFieldKinds, GetFieldDescriptorPrefersTheTypeInfoThenTheRegistry) {
  // The downcast is valid because the fixture holds a BinarySerializer; this method is called on
  // the class and not through the interface.
  services::BinarySerializer& serializer = *static_cast<services::BinarySerializer*>(fixture.serializer2());
  // A type info whose descriptor is null, to force the step on to the registry.
  const omu::SerObjTypeInfo emptyInfo{2, 0, omu::serFlagsEmbeddedRecord, 0, 0, nullptr, nullptr, nullptr};
  struct Case {
    const char* name;
    omu::SerObjFieldDescriptor entry;
    const omu::SerObjDescriptor* expected;
  };
  const Case cases[] = {
      {"type info", sf::Record<VersionNumber>("v", 0), &VersionNumber::serObjDescriptor},
      {"type info without descriptor: registry",
       sf::Value(Item::serObjId, "v", 0, 0, omu::serFlagsEmbeddedRecord, &emptyInfo), &Item::serObjDescriptor},
      {"registry", sf::Value(Item::serObjId, "v", 0, 0, omu::serKindEmbedded | omu::serFlagPointer),
       &Item::serObjDescriptor},
      {"unknown id", sf::Value(0x5effffff, "v", 0, 0, omu::serKindEmbedded | omu::serFlagPointer), nullptr},
  };
  const Item item;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type info wins when it has a descriptor. Otherwise the id is looked up in the registry,
    // and an unknown id gives null.
    EXPECT_EQ(serializer.GetFieldDescriptor(&item, &c.entry), c.expected);
  }
}

// The caller owns the record. The tests hand it to a PointerList and free it through FreeCreated.
Item* NewItem(uint32 code, const char* label) {
  Item* item = NewRecord<Item>();
  item->code = code;
  item->label = label;
  return item;
}

TEST_F(BinaryFieldKinds, VectorOfRecordPointersWritesReferencedRecords) {
  PointerList list;
  list.items.push_back(NewItem(1, "a"));
  list.items.push_back(nullptr);
  list.items.push_back(NewItem(2, "b"));
  list.after = 5;
  const Bytes stream = fixture.Write(list, omu::binNoHeader);
  // Each element is written like a pair: a presence byte, the id, a length of 3 and the fields. A
  // null element is one zero byte and still counts, so the count is 3.
  EXPECT_EQ(FieldBytes(stream, PointerList::serObjDescriptor),
            Concat({{0x03}, Referenced(Item::serObjId, {0x01, 0x01, 'a'}), {0x00},
                    Referenced(Item::serObjId, {0x02, 0x01, 'b'}), {0x05}}));

  // Into an empty vector: the records are created.
  PointerList back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  ASSERT_EQ(back.items.size(), 3u);
  ASSERT_NE(back.items[0], nullptr);
  EXPECT_STREQ(back.items[0]->label.c_str(), "a");
  EXPECT_EQ(back.items[1], nullptr);
  ASSERT_NE(back.items[2], nullptr);
  EXPECT_EQ(back.items[2]->code, 2u);
  EXPECT_EQ(back.after, 5u);
  // The vector holds plain pointers, so records made by the read have to be freed explicitly.
  back.FreeCreated();

  // Into pointers already set: the records pointed at are filled in place.
  Item own;
  PointerList into;
  into.items.push_back(&own);
  ASSERT_EQ(fixture.Read(stream, &into, omu::binNoHeader), omu::sOk);
  // The vector grows from 1 to 3. Its first slot keeps the caller's record, and the others are
  // handled as for an empty vector.
  ASSERT_EQ(into.items.size(), 3u);
  EXPECT_EQ(into.items[0], &own);
  EXPECT_STREQ(own.label.c_str(), "a");
  // This record is on the stack, so it must leave the list before FreeCreated runs.
  into.items[0] = nullptr;
  into.FreeCreated();
  list.FreeCreated();
}

TEST_F(BinaryFieldKinds, KindBinaryRecordVectorIsAVectorOfEmbeddedRecords) {
  BinaryKindList list;
  list.items.push_back(Item{1, string_t("a")});
  list.items.push_back(Item{2, string_t("b")});
  list.after = 5;
  const Bytes stream = fixture.Write(list, omu::binNoHeader);
  EXPECT_EQ(FieldBytes(stream, BinaryKindList::serObjDescriptor),
            (Bytes{0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x01, 'a', 0x03, 0x00, 0x00, 0x00, 0x02, 0x01, 'b', 0x05}));
  BinaryKindList back;
  ASSERT_EQ(fixture.Read(stream, &back, omu::binNoHeader), omu::sOk);
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_STREQ(back.items[1].label.c_str(), "b");
  EXPECT_EQ(back.after, 5u);
}

TEST_F(BinaryFieldKinds, FailedPointerElementLeavesNoRecordBehind) {
  PointerList list;
  list.items.push_back(NewItem(1, "a"));
  list.items.push_back(NewItem(2, "b"));
  const Bytes stream = fixture.Write(list, omu::binNoHeader);
  list.FreeCreated();
  // The second element's label claims more bytes than its record holds.
  Bytes bad = stream;
  // The stream ends with the label length, 'b' and the one-byte last field, so the third byte from
  // the end is the length. It now claims 127 bytes.
  bad[bad.size() - 3] = 0x7F;
  PointerList back;
  EXPECT_EQ(fixture.Read(bad, &back, omu::binNoHeader), omu::errUnspecified);
  // The record that failed halfway is gone along with its slot. The one completed before it stays
  // in the list, and the caller has to free it even though the read failed.
  ASSERT_EQ(back.items.size(), 1u);
  ASSERT_NE(back.items[0], nullptr);
  EXPECT_EQ(back.items[0]->code, 1u);
  back.FreeCreated();
}

}  // namespace
}  // namespace serfix
