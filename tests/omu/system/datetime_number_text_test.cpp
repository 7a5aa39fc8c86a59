/*
 * Checks the writers that append integers and strings to narrow or UTF-16 text under a width,
 * alignment, fill and precision. The tables build a FormatSpec through Spec and hand it to a
 * parameterised test, which appends to a string that already holds one character and compares both
 * the text and the returned count. Integers go through both writers against one expected text,
 * while strings are UTF-8 input to the widening writer. Separate tests cover fills that do not fit
 * one unit and zero bytes inside the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "omu/datetime/number_text.h"

namespace {

using omu::detail::FormatSpec;
using omu::types::string_t;
using omu::types::u16string_t;

// Alignment 1 pads before the whole field, 0 between prefix and digits, and -1 after it. Precision
// keeps the FormatSpec default, and the string test sets it afterwards.
FormatSpec Spec(omu::uint32 width, omu::int32 alignment, omu::uint32 fill, bool showbase = false) {
  FormatSpec spec;
  spec.width = width;
  spec.alignment = alignment;
  spec.fill = fill;
  spec.showbase = showbase;
  return spec;
}

// Turns each char into one unit without decoding, which is right for ASCII only. It goes by
// length, so the zero bytes expected by ZeroFillPadsWithZeroUnits survive.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct IntegerCase {
  const char* name;
  FormatSpec spec;
  omu::uint32 value;
  omu::uint32 radix;
  const char* prefix;
  // A std::string rather than a pointer, because one case expects two leading zero bytes and its
  // size still has to be 3.
  std::string expected;
};

class IntegerWriterTest : public ::testing::TestWithParam<IntegerCase> {};

// Both writers give the same text and count it in characters.
TEST_P(IntegerWriterTest, NarrowAndWideWriteTheSameField) {
  const IntegerCase& c = GetParam();
  const std::string prefix = c.prefix;
  const std::u16string widePrefix = Widen(prefix);
  // The starting character shows that the writers append, and that the returned count leaves out
  // text already there.
  string_t narrow("<");
  u16string_t wide(u"<");
  const omu::uint32 narrowCount = omu::detail::AppendIntegerNarrow(
      narrow, c.spec, c.value, c.radix, prefix.c_str(), static_cast<omu::uint32>(prefix.size()));
  const omu::uint32 wideCount =
      omu::detail::AppendIntegerWide(wide, c.spec, c.value, c.radix, widePrefix.c_str(),
                                     static_cast<omu::uint32>(widePrefix.size()));
  EXPECT_EQ(std::string(narrow.c_str(), narrow.size()), "<" + c.expected);
  EXPECT_EQ(std::u16string(wide.c_str(), wide.size()), u"<" + Widen(c.expected));
  EXPECT_EQ(narrowCount, c.expected.size());
  EXPECT_EQ(wideCount, c.expected.size());
}

// A prefix counts towards the width: PadBetween gets 6 - 1 - 2 = 3 zeros after the sign,
// ShowbaseHex 6 - 2 - 2 = 2 after 0x. Radixes outside 2 to 36 are moved to the nearer limit, so 36
// * 36 - 1 with radix 50 is 35 * 36 + 35 and reads zz.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerWriterTest,
    ::testing::Values(
        IntegerCase{"Zero", Spec(0, 1, ' '), 0, 10, "", "0"},
        IntegerCase{"MaxDecimal", Spec(0, 1, ' '), 4294967295u, 10, "", "4294967295"},
        IntegerCase{"MaxBinary", Spec(0, 1, ' '), 4294967295u, 2, "", std::string(32, '1')},
        IntegerCase{"Radix36", Spec(0, 1, ' '), 35, 36, "", "z"},
        IntegerCase{"Radix50TakenAs36", Spec(0, 1, ' '), 36 * 36 - 1, 50, "", "zz"},
        IntegerCase{"Radix37TakenAs36", Spec(0, 1, ' '), 36, 37, "", "10"},
        IntegerCase{"RadixBelowTwoTakenAsTwo", Spec(0, 1, ' '), 5, 0, "", "101"},
        IntegerCase{"PadBefore", Spec(6, 1, ' '), 42, 10, "-", "   -42"},
        IntegerCase{"PadBetween", Spec(6, 0, '0'), 42, 10, "-", "-00042"},
        IntegerCase{"PadAfter", Spec(6, -1, '.'), 42, 10, "-", "-42..."},
        IntegerCase{"WidthReachedWritesNoPadding", Spec(3, 1, '*'), 123, 10, "", "123"},
        IntegerCase{"WidthBelowFieldWritesNoPadding", Spec(2, 1, '*'), 12345, 10, "", "12345"},
        IntegerCase{"ShowbaseHex", Spec(6, 0, '0', true), 0xab, 16, "", "0x00ab"},
        IntegerCase{"ShowbaseOctal", Spec(0, 1, ' ', true), 8, 8, "", "010"},
        IntegerCase{"ShowbaseDecimalHasNoPrefix", Spec(0, 1, ' ', true), 8, 10, "", "8"},
        IntegerCase{"CallerPrefixWinsOverShowbase", Spec(0, 1, ' ', true), 255, 16, "#", "#ff"},
        IntegerCase{"ZeroFillPadsWithZeroUnits", Spec(3, 1, 0), 7, 10, "", std::string(2, '\0') + "7"}),
    [](const ::testing::TestParamInfo<IntegerCase>& info) { return info.param.name; });

// A fill that is not one unit of the target text writes and counts no padding.
TEST(FieldWriterTest, FillOutsideTheTargetTextWritesNoPadding) {
  // 0xE9 takes two bytes in UTF-8 and so is no single narrow unit; the width of 5 stays unmet and
  // the count is 2.
  string_t narrow;
  EXPECT_EQ(omu::detail::AppendFieldNarrow(narrow, Spec(5, 1, 0xE9), "", 0, "ab", 2), 2u);
  EXPECT_STREQ(narrow.c_str(), "ab");

  // The same fill is one UTF-16 unit, so 4 - 2 = 2 of them are written. 0x1F600 needs a surrogate
  // pair and gets no padding.
  u16string_t wide;
  EXPECT_EQ(omu::detail::AppendFieldWide(wide, Spec(4, 1, 0xE9), u"", 0, u"ab", 2), 4u);
  EXPECT_EQ(std::u16string(wide.c_str()), u"\u00e9\u00e9ab");
  wide.clear();
  EXPECT_EQ(omu::detail::AppendFieldWide(wide, Spec(4, 1, 0x1F600), u"", 0, u"ab", 2), 2u);
  EXPECT_EQ(std::u16string(wide.c_str()), u"ab");
}

struct StringCase {
  const char* name;
  FormatSpec spec;
  // -1 sets no limit; otherwise this is the largest number of bytes taken from text, not of
  // characters or UTF-16 units.
  omu::int32 precision;
  const char* text;
  std::u16string expected;
};

class StringWriterTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringWriterTest, WidensWithPrecisionAndPadding) {
  const StringCase& c = GetParam();
  FormatSpec spec = c.spec;
  spec.precision = c.precision;
  u16string_t out(u">");
  const omu::uint32 count = omu::detail::AppendStringWide(out, spec, c.text);
  EXPECT_EQ(std::u16string(out.c_str(), out.size()), u">" + c.expected);
  // The count is in UTF-16 units written, padding included: Utf8BecomesUtf16 takes 6 bytes and
  // gives 3, one unit and a surrogate pair.
  EXPECT_EQ(count, c.expected.size());
}

// In PaddingCountsBytes the two bytes of one character leave 3 - 2 = 1 fill, so the result is two
// units long despite the width of 3. The bytes after \xff are spelled \x63\x64 because a plain c
// and d are hex digits and would be read as part of that escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringWriterTest,
    ::testing::Values(StringCase{"Whole", Spec(0, 1, ' '), -1, "abc", u"abc"},
                      StringCase{"NullIsEmpty", Spec(2, 1, '_'), -1, nullptr, u"__"},
                      StringCase{"PrecisionCuts", Spec(0, 1, ' '), 2, "abc", u"ab"},
                      StringCase{"PrecisionStopsAtTheEnd", Spec(0, 1, ' '), 10, "abc", u"abc"},
                      StringCase{"PadBefore", Spec(5, 1, ' '), -1, "abc", u"  abc"},
                      StringCase{"AlignmentZeroPadsBefore", Spec(5, 0, '.'), -1, "abc", u"..abc"},
                      StringCase{"PadAfter", Spec(5, -1, '.'), -1, "abc", u"abc.."},
                      StringCase{"Utf8BecomesUtf16", Spec(0, 1, ' '), -1,
                                 "\xc3\xa9\xf0\x9f\x98\x80", u"\u00e9\U0001F600"},
                      // Padding counts bytes taken, not the units they widen to.
                      StringCase{"PaddingCountsBytes", Spec(3, 1, '_'), -1, "\xc3\xa9", u"_\u00e9"},
                      StringCase{"BadCharacterEndsTheText", Spec(0, 1, ' '), -1, "ab\xff\x63\x64",
                                 u"ab"},
                      StringCase{"PrecisionInsideACharacterEndsBeforeIt", Spec(0, 1, ' '), 2,
                                 "a\xc3\xa9", u"a"}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return info.param.name; });

// The length is passed explicitly on both sides, since a terminator-based read would stop after
// the first character.
TEST(WidenAndAppendTest, ZeroByteBecomesUnitZero) {
  u16string_t out;
  EXPECT_EQ(omu::detail::WidenAndAppend(out, "a\0b", 3), 3u);
  EXPECT_EQ(std::u16string(out.c_str(), out.size()), std::u16string(u"a\0b", 3));
}

}  // namespace
