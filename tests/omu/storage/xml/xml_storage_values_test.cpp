// Values of an XML storage node: the text each tag is written as, the reading
// of texts into each tag, references, converters, and the texts refused.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../angle_text_converter.h"
#include "xml_fixture.h"

namespace {

using namespace xmlfix;
namespace vt = omu::types;

// The tree is made after the base set-up and released before the base tear-down, so it never
// outlives what the base fixture provides. Because io is declared before root, it is also
// destroyed after it.
class XmlValuesTest : public XmlFixture {
 protected:
  void SetUp() override {
    XmlFixture::SetUp();
    root = NewTree(io);
  }
  void TearDown() override {
    root.Reset();
    XmlFixture::TearDown();
  }

  // The attribute text that writing value produced, read back as it is stored.
  std::string Written(const variant_t& value) {
    // A failed write does not stop the helper: it is recorded, and the text read next is whatever
    // "v" held before. Each call reuses the same name, so a later write replaces the earlier one.
    EXPECT_EQ(omu::sOk, root->SetValue("v", &value, 0));
    return Text(root.Get(), "v");
  }

  test_support::MemoryIO io;
  objptr_t<IStorage> root;
};

// Builds a variant whose tag follows from the C++ type of the argument. That is why callers spell
// out omu::int8(-1) or uint32(42) instead of passing a bare literal, which would be tagged as an
// int.
template <class T>
variant_t Of(const T& value) {
  variant_t v;
  v.assign(value);
  return v;
}

// Signed values of up to 32 bits are widened with their sign to 32 bits and then written as
// unsigned: int8 -1 becomes 0xFFFFFFFF, so "4294967295", and int16 -2 becomes "4294967294". An
// int64 does the same at 64 bits. Doubles carry eight significant digits, so 1/3 is cut to
// "0.33333333". Bytes become two uppercase hex digits each, with no separator.
TEST_F(XmlValuesTest, EachTagIsWrittenInItsTextForm) {
  const vt::byte_vector_t bytes = [] {
    vt::byte_vector_t b;
    b.push_back(0x0A);
    b.push_back(0xFF);
    return b;
  }();
  // The byte range case holds pointers into this array, so the array has to live until the loop
  // over the cases has ended.
  const omu::uint8 range[] = {0x01, 0xAB};
  variant_t dateTime;
  // A date-time is a plain 64-bit integer in C++, so Of would tag it as a number. The separate
  // assign call is what gives it the date-time tag.
  dateTime.assign_datetime(130604988144877569ull);
  const struct {
    variant_t value;
    const char* text;
  } cases[] = {
      {Of(true), "1"},
      {Of(false), "0"},
      {Of(omu::int8(-1)), "4294967295"},
      {Of(omu::int16(-2)), "4294967294"},
      {Of(omu::int32(-3)), "4294967293"},
      {Of(omu::int64(-1)), "18446744073709551615"},
      {Of(omu::uint8(200)), "200"},
      {Of(omu::uint16(65535)), "65535"},
      {Of(omu::uint32(4000000000u)), "4000000000"},
      {Of(omu::uint64(12345678901234ull)), "12345678901234"},
      {Of(1.0 / 3.0), "0.33333333"},
      {Of(1e20), "1e+20"},
      {dateTime, "130604988144877569"},
      {Of("caf\xc3\xa9"), "caf\xc3\xa9"},
      {Of(u"\u00e9t\u00e9 \U0001F600"), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
      {Of(bytes), "0AFF"},
      {Of(vt::byte_range_t{range, range + 2}), "01AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, Written(c.value)) << "tag " << c.value.tag();
}

// The variant holds only a pointer to number; writing follows it and formats the int16 found
// there. The result is the same as for a direct value: -5 widened to 32 bits is 4294967296 - 5 =
// 4294967291.
TEST_F(XmlValuesTest, ReferenceTagsWriteTheReferencedValue) {
  omu::int16 number = -5;
  variant_t ref;
  ref.assign_ref(vt::vtInt16, &number);
  EXPECT_EQ("4294967291", Written(ref));
}

// A null tag is not the same as an empty variant: the empty one removes a value and succeeds,
// while the null one is refused here.
TEST_F(XmlValuesTest, TagsWithoutTextAreRefused) {
  variant_t null;
  null.set_default(vt::vtNull);
  variant_t record;
  record.set_default(vt::vtRecord);
  for (const variant_t* v : {&null, &record}) {
    EXPECT_EQ(omu::errUnspecified, root->SetValue("v", v, 0)) << v->tag();
  }
  // Starts at 1 so that the 0 expected below must have been stored by the call. It shows that the
  // refused writes left no half-made "v" behind.
  omu::uint32 count = 1;
  EXPECT_EQ(omu::sOk, root->GetValuesCount(&count));
  EXPECT_EQ(0u, count);
}

// Integer texts may have leading blanks and a 0x or 0X prefix. A number too large for the tag is
// cut to its low bits, not refused: 65537 is 0x10001, so a uint16 gets 1, and 4294967295 gives an
// int8 the byte 0xFF, which is -1. A bool is true for any nonzero low 32 bits, stored as 1, so "2"
// reads as 1.
TEST_F(XmlValuesTest, TextsAreReadIntoTheWantedTag) {
  struct Case {
    const char* text;
    uint32 tag;
    omu::uint64 expected;  // the value's bits, zero-extended
  };
  const Case cases[] = {
      {"12", vt::vtUInt32, 12},
      {"0x1F", vt::vtUInt16, 31},
      {"0X1f", vt::vtUInt8, 31},
      {" \t 7", vt::vtInt32, 7},
      {"4294967295", vt::vtInt8, 0xFF},
      {"65537", vt::vtUInt16, 1},
      {"4294967296", vt::vtBool, 0},  // only the low 32 bits count
      {"2", vt::vtBool, 1},
      {"18446744073709551615", vt::vtInt64, ~0ull},
      {"130604988144877569", vt::vtDateTime, 130604988144877569ull},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(omu::sOk, Set(root.Get(), "v", c.text));
    const variant_t v = Get(root.Get(), "v", c.tag);
    ASSERT_EQ(c.tag, v.tag()) << c.text;
    // Only as many bytes as the tag is wide are copied over a zeroed word, so stale bytes behind a
    // narrow value cannot affect the comparison. On a little-endian machine they land in the low
    // end: an int8 of -1 gives 255, not a sign-extended number.
    omu::uint64 bits = 0;
    std::memcpy(&bits, v.value_ptr(), c.tag == vt::vtBool || c.tag == vt::vtInt8 || c.tag == vt::vtUInt8 ? 1
                                      : c.tag == vt::vtUInt16                                            ? 2
                                      : c.tag == vt::vtInt32                                             ? 4
                                                                                                         : 8);
    EXPECT_EQ(c.expected, bits) << c.text;
  }
}

// Negative numbers survive although they are stored unsigned: -123456 is written as 4294843840,
// and reading that back into 32 bits restores the sign. The double is 0.25 because its decimal
// text is exact; 1/3 would come back changed after being cut to eight digits.
TEST_F(XmlValuesTest, SignedValuesRoundTrip) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", omu::int8(-1)));
  EXPECT_EQ(-1, Get(root.Get(), "v", vt::vtInt8).as<omu::int8>());
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", omu::int32(-123456)));
  EXPECT_EQ(-123456, Get(root.Get(), "v", vt::vtInt32).as<omu::int32>());
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", 0.25));
  EXPECT_EQ(0.25, Get(root.Get(), "v", vt::vtDouble).as<double>());
}

TEST_F(XmlValuesTest, TextsThatDoNotConvertLeaveTheVariant) {
  struct Case {
    const char* text;
    uint32 tag;
  };
  // The byte texts fail for different reasons: "0AF" has an odd number of digits, and "0G" has a
  // character that is not a hex digit.
  const Case cases[] = {
      {"abc", vt::vtUInt16}, {"", vt::vtUInt32}, {"x1", vt::vtDouble},
      {"0AF", vt::vtByteVector}, {"0G", vt::vtByteVector},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(omu::sOk, Set(root.Get(), "v", c.text));
    variant_t v;
    v.assign(omu::uint32(77));
    // The uint32 case keeps the 77 assigned above, so an overwritten value would show. The other
    // cases start from the default value of their tag, and only the tag is compared.
    if (c.tag != vt::vtUInt32) v.set_default(c.tag);
    const variant_t before = v;
    EXPECT_EQ(omu::errInvalidType, root->GetValue("v", &v, 0)) << c.text;
    EXPECT_EQ(before.tag(), v.tag());
    if (c.tag == vt::vtUInt32) {
      EXPECT_EQ(77u, v.as<uint32>());
    }
  }
}

// Lowercase hex digits are read as well as the uppercase ones that writing produces. A vector
// takes its size from the text, whereas a range has a fixed capacity: two bytes fit into three and
// leave the third untouched, but they do not fit into one, and then nothing is written at all.
TEST_F(XmlValuesTest, ByteTextsFillVectorsAndRanges) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", "0aff"));
  const variant_t v = Get(root.Get(), "v", vt::vtByteVector);
  const auto& bytes = v.as<vt::byte_vector_t>();
  ASSERT_EQ(2u, bytes.size());
  EXPECT_EQ(0x0A, bytes.data()[0]);
  EXPECT_EQ(0xFF, bytes.data()[1]);

  omu::uint8 target[3] = {1, 2, 3};
  variant_t range;
  range.assign(vt::byte_range_t{target, target + 3});
  EXPECT_EQ(omu::sOk, root->GetValue("v", &range, 0));
  EXPECT_EQ(0x0A, target[0]);
  EXPECT_EQ(0xFF, target[1]);
  EXPECT_EQ(3, target[2]);
  omu::uint8 small[1] = {9};
  range.assign(vt::byte_range_t{small, small + 1});
  EXPECT_EQ(omu::errInvalidType, root->GetValue("v", &range, 0));
  EXPECT_EQ(9, small[0]);
}

// The converted value goes to the variable behind the pointer, and the variant keeps its
// by-reference tag, so the same variant can be used for another read. The variable must outlive
// the call.
TEST_F(XmlValuesTest, AReferenceTagStoresThroughThePointer) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", "12"));
  uint32 field = 0;
  variant_t ref;
  ref.assign_ref(vt::vtUInt32, &field);
  EXPECT_EQ(omu::sOk, root->GetValue("v", &ref, 0));
  EXPECT_EQ(12u, field);
  EXPECT_EQ(vt::vtByRef | vt::vtUInt32, ref.tag());

  vt::string_t text;
  ref.assign_ref(vt::vtString, &text);
  EXPECT_EQ(omu::sOk, root->GetValue("v", &ref, 0));
  EXPECT_EQ(vt::string_t("12"), text);
}

// With no tag to ask for, the reader picks UTF-16. The four UTF-8 bytes of U+1F600 have to become
// a surrogate pair, while the two bytes of the accented letter become one unit.
TEST_F(XmlValuesTest, AnEmptyVariantReceivesUtf16Text) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", "caf\xc3\xa9 \xf0\x9f\x98\x80"));
  variant_t v;
  ASSERT_EQ(omu::sOk, root->GetValue("v", &v, 0));
  ASSERT_EQ(vt::vtU16String, v.tag());
  EXPECT_EQ(vt::u16string_t(u"caf\u00e9 \U0001F600"), v.as<vt::u16string_t>());
}

// Reading is more lenient than writing: a record tag is refused by SetValue, but GetValue reports
// success and leaves the variant's tag alone.
TEST_F(XmlValuesTest, TagsWithoutTextReadNothing) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", "12"));
  variant_t record;
  record.set_default(vt::vtRecord);
  EXPECT_EQ(omu::sOk, root->GetValue("v", &record, 0));
  EXPECT_EQ(vt::vtRecord, record.tag());
}

// Text XML cannot carry would make the document unreadable; it is refused and
// the old value stays.
TEST_F(XmlValuesTest, TextXmlCannotCarryIsRefused) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "v", "old"));
  const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
  // In order: a control character; a zero byte, which needs the explicit length 3 because a plain
  // literal would end there; 0xC3 without the continuation byte it calls for; the surrogate U+D800
  // encoded as UTF-8; a high surrogate followed by an ordinary letter; and a control character in
  // UTF-16.
  const std::vector<variant_t> refused = {Of("bell\x07"), Of(vt::string_t("a\0b", 3)), Of("\xc3("), Of("\xed\xa0\x80"),
                                          Of(loneSurrogate), Of(u"\u0001")};
  for (const variant_t& v : refused) EXPECT_EQ(omu::errInvalidArgument, root->SetValue("v", &v, 0));
  EXPECT_EQ("old", Text(root.Get(), "v"));
  // Tab, CR and LF are characters XML carries.
  EXPECT_EQ(omu::sOk, Set(root.Get(), "v", "a\tb\r\nc"));
}

TEST_F(XmlValuesTest, ConvertersWriteAndReadTheText) {
  for (std::size_t padding : {std::size_t(0), std::size_t(400)}) {
    // Padded past the storage's own 255 bytes, the text takes a second call.
    storage_test::AngleTextConverter converter(padding, ' ', omu::errInvalidType);
    const auto option = converter.option();
    variant_t v = Of(uint32(42));
    ASSERT_EQ(omu::sOk, root->SetValue("v", &v, option));
    // Unpadded, "<42>" has 4 characters and fits at once. With 400 blanks it has 404, so the first
    // call cannot deliver it and a second one is made with a larger buffer.
    EXPECT_EQ(padding ? 2 : 1, converter.toTextCalls);
    EXPECT_EQ("<42" + std::string(padding, ' ') + ">", Text(root.Get(), "v"));
    variant_t back;
    EXPECT_EQ(omu::sOk, root->GetValue("v", &back, option));
    EXPECT_EQ(42u, back.as<uint32>());
  }
}

TEST_F(XmlValuesTest, AConverterBufferThatCannotBeHadIsReported) {
  storage_test::AngleTextConverter converter(400, ' ', omu::errInvalidType);
  const auto option = converter.option();
  variant_t v = Of(uint32(42));
  // Armed just before the write, after the converter and the variant exist, so the failure falls
  // on the write itself. The 404-character text is needed: a short one fits the storage's own
  // buffer.
  memory.FailNextAllocations(1);
  EXPECT_EQ(omu::errUnspecified, root->SetValue("v", &v, option));
}

// An XML name cannot start with a digit, so "1abc" is stored as "item_1abc", yet callers go on
// using the name they gave. Removing a name that was never set also succeeds.
TEST_F(XmlValuesTest, AnEmptyVariantRemovesTheValue) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "1abc", uint32(5)));
  EXPECT_EQ("item_1abc", ValueName(root.Get(), 0));
  EXPECT_EQ(5u, Get(root.Get(), "1abc", vt::vtUInt32).as<uint32>());
  variant_t empty;
  EXPECT_EQ(omu::sOk, root->SetValue("1abc", &empty, 0));
  EXPECT_EQ(omu::sOk, root->SetValue("never", &empty, 0));
  result_t result = omu::sOk;
  Get(root.Get(), "1abc", vt::vtUInt32, &result);
  EXPECT_EQ(omu::errFileNotFound, result);
}

TEST_F(XmlValuesTest, ValuesAreFoundByIndexInDocumentOrder) {
  ASSERT_EQ(omu::sOk, Set(root.Get(), "b", uint32(1)));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "a", uint32(2)));
  ASSERT_EQ(omu::sOk, Set(root.Get(), "b", uint32(3)));  // replaces, keeps its place
  uint32 count = 0;
  ASSERT_EQ(omu::sOk, root->GetValuesCount(&count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ("b", ValueName(root.Get(), 0));
  EXPECT_EQ("a", ValueName(root.Get(), 1));
  variant_t v;
  v.set_default(vt::vtUInt32);
  // The cast matters: a bare 0 is also a null pointer constant and could match the overload that
  // takes a name.
  EXPECT_EQ(omu::sOk, root->GetValue(uint32(0), &v, 0));
  EXPECT_EQ(3u, v.as<uint32>());
  // Two values exist, so the valid indexes are 0 and 1, and the count itself is the first index
  // past the end.
  EXPECT_EQ(omu::errFileNotFound, root->GetValue(uint32(2), &v, 0));
  char name[8];
  uint32 size = sizeof name;
  EXPECT_EQ(omu::errFileNotFound, root->GetValueName(2, name, &size));
}

}  // namespace
