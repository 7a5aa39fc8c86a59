/*
 * Checks two families of UTF-8 and UTF-16 converters. The plain ones write into a caller's buffer,
 * return the count written and report no error, putting '?' for some input they cannot decode. The
 * Mbcs ones are strict: they fill a string object, return a result code and leave the output alone
 * when the input is malformed. ToUtf16 returns its string directly and throws when the text does
 * not convert.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "omu/result_codes.h"
#include "omu/text/conversions.h"

namespace {

using omu::text::EncodeUtf16;
using omu::text::Utf16ToUtf8;
using omu::text::Utf8ToUtf16;
using omu::text::detail::ConvertMbcsToUtf16;
using omu::text::detail::ConvertUtf16ToMbcs;

// Built from data and size, so zero characters inside the text take part in the comparison.
std::u16string ToStd(const omu::types::u16string_t& s) { return std::u16string(s.data(), s.size()); }
std::string ToStd(const omu::types::string_t& s) { return std::string(s.data(), s.size()); }

TEST(EncodeUtf16Test, WritesOneUnitOrASurrogatePairOrNothing) {
  struct Case {
    omu::uint32 codePoint;
    std::u16string expected;
  };
  // The rows sit on both sides of each limit. For 0x1F600, subtracting 0x10000 leaves 0xF600; its
  // upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. Above 0x10FFFF
  // nothing is written and the count is 0.
  const Case cases[] = {
      {0x41, u"A"},           {0xFFFF, u"\xFFFF"},        {0x10000, u"\xD800\xDC00"},
      {0x1F600, u"\xD83D\xDE00"}, {0x10FFFF, u"\xDBFF\xDFFF"}, {0x110000, u""},
      {0xFFFFFFFF, u""},
  };
  for (const Case& c : cases) {
    char16_t out[2] = {u'#', u'#'};
    const omu::uint32 written = EncodeUtf16(c.codePoint, out);
    EXPECT_EQ(std::u16string(out, written), c.expected) << std::hex << c.codePoint;
  }
}

TEST(Utf8ToUtf16Test, DecodesAsTheFrameworkDoes) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string expected;
  };
  // Continuation bytes are masked without a check: 0xC3 gives 3 << 6 = 0xC0, and 0x41 adds its low
  // six bits, 1, which makes U+00C1. A four-byte sequence becomes a single '?', and so does a
  // whole run of stray continuation bytes.
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes become one ?", "\xF0\x9F\x98\x80\x41", u"?A"},
      {"lone continuation swallows its run", "\x80\x80\x80Z", u"?Z"},
      {"continuation bytes are not checked", "\xC3\x41", u"\u00C1"},
      {"truncated two-byte lead", "a\xC3", u"a?"},
      {"truncated three-byte lead", "a\xE2\x82", u"a?"},
      {"zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"encoded surrogates decode unit by unit", "\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
  };
  for (const Case& c : cases) {
    // No row yields more units than it has bytes, so this size is enough even for plain ASCII.
    std::vector<char16_t> out(c.in.size() + 1, u'#');
    const std::size_t written = Utf8ToUtf16(c.in.data(), c.in.size(), out.data());
    EXPECT_EQ(std::u16string(out.data(), written), c.expected) << c.name;
  }
}

TEST(Utf16ToUtf8Test, EncodesEachUnitOnItsOwn) {
  struct Case {
    std::u16string in;
    std::string expected;
  };
  // U+07FF and U+0800 mark the step from two bytes to three. A surrogate pair is not joined:
  // either half becomes three bytes of its own, six in all, where standard UTF-8 has four.
  const Case cases[] = {
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
      {std::u16string(u"\0", 1), std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    // Three bytes is the most that a single unit can take.
    std::vector<char> out(3 * c.in.size());
    const std::size_t written = Utf16ToUtf8(c.in.data(), c.in.size(), out.data());
    EXPECT_EQ(std::string(out.data(), written), c.expected);
  }
}

TEST(Utf8Utf16Test, RoundTripWithoutSupplementaryCharacters) {
  // The lone 0xD800 survives because both directions work unit by unit; a strict converter would
  // refuse it.
  const std::u16string text = u"plain \u00E9\u20AC\uFFFD \xD800 end";
  std::vector<char> bytes(3 * text.size());
  const std::size_t n = Utf16ToUtf8(text.data(), text.size(), bytes.data());
  // No unit encodes to less than one byte, so the byte count is a large enough size for the way
  // back.
  std::vector<char16_t> back(n);
  const std::size_t units = Utf8ToUtf16(bytes.data(), n, back.data());
  EXPECT_EQ(std::u16string(back.data(), units), text);
}

TEST(ConvertMbcsToUtf16Test, ConvertsValidText) {
  struct Case {
    std::string in;
    std::u16string expected;
  };
  // The four-byte sequence gives a real surrogate pair here, unlike the '?' of Utf8ToUtf16. The 40
  // characters go beyond the string's inline buffer.
  const Case cases[] = {
      {"", u""},
      {"Hello", u"Hello"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {std::string(40, 'x'), std::u16string(40, u'x')},
  };
  for (const Case& c : cases) {
    // Starts with old text, so the empty row also shows that success replaces the content instead
    // of adding to it.
    omu::types::u16string_t out(u"old");
    EXPECT_EQ(ConvertMbcsToUtf16(c.in.data(), c.in.data() + c.in.size(), out), omu::sOk);
    EXPECT_EQ(ToStd(out), c.expected);
  }
}

TEST(ConvertMbcsToUtf16Test, RejectsMalformedTextAndLeavesOutputAlone) {
  const std::string cases[] = {
      "\x80",              // lone continuation
      "ab\xC3",            // truncated
      "\xE2\x82",          // truncated
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above 0x10FFFF
      "\xFF",
      "ok\xC3\x41",  // bad continuation
  };
  // Some rows begin with valid characters, such as "ab" before a cut-off lead byte. The output
  // must still read "untouched", so a partial result may not reach it.
  for (const std::string& in : cases) {
    omu::types::u16string_t out(u"untouched");
    EXPECT_EQ(ConvertMbcsToUtf16(in.data(), in.data() + in.size(), out), omu::errInvalidArgument);
    EXPECT_EQ(ToStd(out), u"untouched");
  }
}

TEST(ConvertUtf16ToMbcsTest, ConvertsValidText) {
  struct Case {
    std::u16string in;
    std::string expected;
  };
  // A surrogate pair is joined into one four-byte sequence, where Utf16ToUtf8 writes six bytes.
  const Case cases[] = {
      {u"", ""},
      {u"Hello", "Hello"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    omu::types::string_t out("old");
    EXPECT_EQ(ConvertUtf16ToMbcs(c.in.data(), c.in.data() + c.in.size(), out), omu::sOk);
    EXPECT_EQ(ToStd(out), c.expected);
  }
}

TEST(ConvertUtf16ToMbcsTest, RejectsLoneSurrogatesAndLeavesOutputAlone) {
  // A high half at the end, a low half alone, a high half before a plain letter, and both halves
  // in the wrong order.
  const std::u16string cases[] = {u"\xD83D", u"a\xDE00", u"\xD83Dx", u"\xDE00\xD83D"};
  for (const std::u16string& in : cases) {
    omu::types::string_t out("untouched");
    EXPECT_EQ(ConvertUtf16ToMbcs(in.data(), in.data() + in.size(), out), omu::errInvalidArgument);
    EXPECT_EQ(ToStd(out), "untouched");
  }
}

// The full text is a valid pair, but the range stops after its first unit. The converter must go
// by the end pointer and not take the second half from beyond it.
TEST(ConvertUtf16ToMbcsTest, PairSplitByTheEndOfTheRangeIsRejected) {
  const std::u16string text = u"\xD83D\xDE00";
  omu::types::string_t out;
  EXPECT_EQ(ConvertUtf16ToMbcs(text.data(), text.data() + 1, out), omu::errInvalidArgument);
}

// Null counts as empty text, and the returned string carries no allocator of its own.
TEST(ToUtf16Test, ConvertsZeroTerminatedText) {
  EXPECT_EQ(ToStd(omu::text::ToUtf16("Invalid argument")), u"Invalid argument");
  EXPECT_EQ(ToStd(omu::text::ToUtf16("\xC3\xA9")), u"\u00E9");
  EXPECT_EQ(ToStd(omu::text::ToUtf16(nullptr)), u"");
  EXPECT_EQ(omu::text::ToUtf16("x").get_allocator().GetAllocator(), nullptr);
}

// The return value is the string itself and leaves no room for a result code, so a failed
// conversion comes out as an exception.
TEST(ToUtf16Test, ThrowsBadCastForTextThatDoesNotConvert) {
  EXPECT_THROW(omu::text::ToUtf16("bad \xFF"), std::bad_cast);
}

}  // namespace
