/*
 * Checks the text that the trace stream produces for each supported type and manipulator, and the
 * stream's raw state behind it. The table cases each write into a fresh record and stream, so
 * flags, width and fill cannot leak from one case to the next. The tests at the end look directly
 * at the initial fields, the flag groups and the length check.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <string>

#include "omu/trace/trace.h"
#include "omu/types/basic_string.h"
#include "support/capturing_tracer.h"

namespace {

using omu::detail::TraceRecord;
using omu::detail::TraceStream;

struct FormatCase {
  const char* name;
  std::function<void(TraceStream&)> write;
  // Holds its length explicitly, so a case can expect text with a zero byte inside it.
  std::string expected;
};

std::string Format(const std::function<void(TraceStream&)>& write) {
  test_support::CapturingTracer tracer;
  TraceRecord record(&tracer, 800);
  {
    // The inner scope must end before the result is read, because the text reaches the tracer when
    // the stream is destroyed.
    TraceStream stream(record);
    write(stream);
  }
  return tracer.SingleText();
}

class TraceStreamFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TraceStreamFormatTest, WritesTheExpectedText) {
  EXPECT_EQ(Format(GetParam().write), GetParam().expected);
}

// Typed as const char* so that the text overload is chosen and gives "(null)"; a bare nullptr is
// written as a pointer, "0x0".
const char* const kNullText = nullptr;
// A fixed number that is only printed and never dereferenced, so the expected text is the same on
// each run.
const void* const kAddress = reinterpret_cast<const void*>(std::uintptr_t{0xabc123});

// Width counts the prefix: 255 in hex with showbase is "0xff", four characters, so width 6 adds
// two fills, in front by default or after "0x" with internal. Manipulators between setw and the
// value do not use up the width. Zero keeps its prefix ("0x0", "00"), unlike in standard streams.
// Negative values in hex or octal show the bit pattern of their own type, and the long cases need
// a 64-bit long. Base 36 is clamped to 16, so 255 gives "ff".
const FormatCase kCases[] = {
    {"NullText", [](TraceStream& s) { s << kNullText; }, "(null)"},
    {"Text", [](TraceStream& s) { s << "abc" << 'd'; }, "abcd"},
    {"StdString", [](TraceStream& s) { s << std::string("with\0zero", 9); }, std::string("with\0zero", 9)},
    {"FrameworkString", [](TraceStream& s) { s << omu::types::string_t("framework"); }, "framework"},
    {"Int", [](TraceStream& s) { s << 0 << ' ' << -17 << ' ' << 123456; }, "0 -17 123456"},
    {"IntMin", [](TraceStream& s) { s << INT_MIN; }, "-2147483648"},
    {"Unsigned", [](TraceStream& s) { s << UINT_MAX; }, "4294967295"},
    {"LongLongMin", [](TraceStream& s) { s << LLONG_MIN; }, "-9223372036854775808"},
    {"UnsignedLongLongMax", [](TraceStream& s) { s << ULLONG_MAX; }, "18446744073709551615"},
    {"Long", [](TraceStream& s) { s << -5L << ' ' << LONG_MAX; }, "-5 9223372036854775807"},
    {"SizeT", [](TraceStream& s) { s << std::size_t{600}; }, "600"},
    {"SmallIntegersAsNumbers", [](TraceStream& s) { s << static_cast<unsigned char>(65) << ' ' << short(-3) << ' ' << true; }, "65 -3 1"},
    {"Hex", [](TraceStream& s) { s << std::hex << 255 << ' ' << 0xdeadbeefu; }, "ff deadbeef"},
    {"Oct", [](TraceStream& s) { s << std::oct << 8; }, "10"},
    {"HexKeepsForTheStatement", [](TraceStream& s) { s << std::hex << 10 << 11; }, "ab"},
    {"NegativeIntInHexIs32BitPattern", [](TraceStream& s) { s << std::hex << -1; }, "ffffffff"},
    {"NegativeLongInHexIs64BitPattern", [](TraceStream& s) { s << std::hex << -1L; }, "ffffffffffffffff"},
    {"NegativeIntInOct", [](TraceStream& s) { s << std::oct << -1; }, "37777777777"},
    {"ShowbaseHex", [](TraceStream& s) { s << std::showbase << std::hex << 255 << ' ' << 0; }, "0xff 0x0"},
    {"ShowbaseOct", [](TraceStream& s) { s << std::showbase << std::oct << 8 << ' ' << 0; }, "010 00"},
    {"ShowbaseThenDec", [](TraceStream& s) { s << std::showbase << std::dec << 42 << ' ' << -42; }, "42 -42"},
    {"DecAfterHex", [](TraceStream& s) { s << std::hex << 255 << std::dec << ' ' << 255; }, "ff 255"},
    {"UnsupportedManipulatorsIgnored", [](TraceStream& s) { s << std::uppercase << std::boolalpha << std::hex << 255 << true; }, "ff1"},
    {"WidthLeft", [](TraceStream& s) { s << std::setw(6) << std::setfill('*') << std::left << 42; }, "42****"},
    {"WidthInternal", [](TraceStream& s) { s << std::setw(6) << std::setfill('*') << std::internal << std::showbase << std::hex << 255; }, "0x**ff"},
    {"WidthDefaultPadsFirst", [](TraceStream& s) { s << std::setw(6) << std::setfill('*') << std::showbase << std::hex << 255; }, "**0xff"},
    {"WidthRight", [](TraceStream& s) { s << std::setfill('*') << std::right << std::setw(6) << 42; }, "****42"},
    {"WidthInternalNegative", [](TraceStream& s) { s << std::internal << std::setw(5) << -7; }, "-   7"},
    {"WidthAppliesOnce", [](TraceStream& s) { s << std::setw(4) << 1 << 2; }, "   12"},
    {"WidthNarrowerThanText", [](TraceStream& s) { s << std::setw(2) << "abcdef"; }, "abcdef"},
    {"WidthPadsText", [](TraceStream& s) { s << std::setw(5) << "ab" << '|'; }, "   ab|"},
    {"Pointer", [](TraceStream& s) { s << kAddress; }, "0xabc123"},
    {"PointerIgnoresBaseFlags", [](TraceStream& s) { s << std::oct << std::showbase << kAddress; }, "0xabc123"},
    {"NullPointer", [](TraceStream& s) { s << static_cast<const void*>(nullptr) << ' ' << nullptr; }, "0x0 0x0"},
    {"WriteUnsignedClampsTheBase", [](TraceStream& s) { s.WriteUnsigned(255, 36, nullptr, 0); }, "ff"},
    {"WriteUnsigned64WithPrefix", [](TraceStream& s) { s.WriteUnsigned64(7, 10, "+", 1); }, "+7"},
};

// The case name becomes part of the test name, so it must be unique in the table and, as
// GoogleTest requires, hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Insertions, TraceStreamFormatTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(TraceStreamTest, StartsWithTheStandardState) {
  test_support::CapturingTracer tracer;
  TraceRecord record(&tracer, 800);
  TraceStream stream(record);
  EXPECT_EQ(stream.capacity, TraceRecord::kInitialSize);
  EXPECT_EQ(stream.length, 0u);
  EXPECT_EQ(stream.flags, TraceStream::kSkipws | TraceStream::kDec);
  EXPECT_EQ(stream.precision, 6u);
  EXPECT_EQ(stream.width, 0u);
  EXPECT_EQ(stream.fill, ' ');
}

TEST(TraceStreamTest, ManipulatorsChangeOnlyTheirFlags) {
  struct Case {
    std::ios_base& (*manipulator)(std::ios_base&);
    omu::uint32 before;
    omu::uint32 after;
  };
  // Each row starts with the other bits of a group set. For hex, 0x600 is dec (0x200) plus oct
  // (0x400), and the result must be 0x800 alone; merely setting the bit would give 0xe00.
  const Case cases[] = {
      {&std::hex, 0x600, 0x800},   {&std::oct, 0xa00, 0x400},      {&std::dec, 0xc00, 0x200},
      {&std::showbase, 0, 0x8},    {&std::left, 0x180, 0x40},      {&std::right, 0x140, 0x80},
      {&std::internal, 0xc0, 0x100}, {&std::fixed, 0x1000, 0x2000}, {&std::scientific, 0x2000, 0x1000},
  };
  test_support::CapturingTracer tracer;
  TraceRecord record(&tracer, 800);
  TraceStream stream(record);
  for (const Case& c : cases) {
    // Bit 0x1 belongs to none of the groups above and must survive each manipulator.
    stream.flags = c.before | 0x1;
    stream << c.manipulator;
    EXPECT_EQ(stream.flags, c.after | 0x1);
  }
}

TEST(TraceStreamTest, ReserveRefusesLengthsBeyond32Bits) {
  test_support::CapturingTracer tracer;
  TraceRecord record(&tracer, 800);
  TraceStream stream(record);
  stream << "abc";
  // In 32 bits 3 + 4294967295 wraps to 2, which would seem to fit the buffer, so the sum has to be
  // checked in a wider range. The refusal leaves the length at 3.
  EXPECT_EQ(stream.Reserve(UINT32_MAX), nullptr);
  EXPECT_EQ(stream.length, 3u);
}

}  // namespace
