// The text of every result code and the Win32 error mapping.
#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/last_error.h"

namespace {

// Each row pairs a raw 32-bit code with the text both lookups must give. The code stays a plain
// number so that values without a named constant can be listed too.
struct TextCase {
  omu::uint32 code;
  const char16_t* text;
};

// The ends of each run of the text table, a few rows between, and the codes
// around them that have no text of their own.
const TextCase kTexts[] = {
    {0x00000000, u"No error"},
    {0x00000001, u"False"},
    {0x80000001, u"Interface not supported"},
    {0x80000040, u"Unexpected"},
    {0x80000046, u"Invalid argument"},
    {0x8000004A, u"Not matched"},
    {0x8000004F, u"Locked"},
    {0x80000057, u"Method not found"},
    {0x8000005E, u"Invalid index"},
    {0x80000062, u"Out of space"},
    {0x8000006C, u"Insufficient resources"},
    {0x80000180, u"Property not found"},
    {0x80000221, u"Operation timeout"},
    {0x80010100, u"Unspecified platform error"},
    {0x80010104, u"Sharing violation"},
    {0x80010109, u"Invalid path name"},
    // Codes without a text of their own.
    {0x80000047, u"Unknown result code"},
    {0x8000004E, u"Unknown result code"},
    {0x00000002, u"Unknown result code"},
    {0x7fffffff, u"Unknown result code"},
    {0x80000000, u"Unknown result code"},
    {0x8000006D, u"Unknown result code"},
    {0x80000072, u"Unknown result code"},
    {0x80000075, u"Unknown result code"},
    {0x80000181, u"Unknown result code"},
    {0x80000220, u"Unknown result code"},
    {0x80000222, u"Unknown result code"},
    {0x80020100, u"Unknown result code"},
    {0xffffffff, u"Unknown result code"},
    {0x8001010A, u"Unknown platform result code"},
    {0x80010110, u"Unknown platform result code"},
    {0x800100ff, u"Unknown platform result code"},
    {0x00010100, u"Unknown platform result code"},
};

// Both lookups must agree on every row. The gap rows show two fallback texts: 0x8001010A and
// 0x00010100, with a 1 in the low bits of the upper half, read as unknown platform codes, while
// 0x80020100 and 0x80000181 read as plain unknown codes.
TEST(ResultCodeText, CodesReadTheirTextAndGapsReadUnknown) {
  for (const TextCase& c : kTexts) {
    const omu::result_t code = omu::ToResult(c.code);
    // A failing row is named by its code in hex, the form used in the table.
    SCOPED_TRACE(::testing::Message() << std::hex << c.code);
    EXPECT_EQ(std::u16string(c.text), std::u16string(omu::GetResultCodeText(code)));
    const omu::types::u16string_t description = omu::GetResultCodeDescription(code);
    // Taking data and size checks the stored length as well, which a zero-terminated read would
    // miss.
    EXPECT_EQ(std::u16string(c.text), std::u16string(description.data(), description.size()));
  }
}

// The input number and the raw value it must map to; the test wraps the latter with ToResult
// before comparing.
struct Win32Case {
  omu::uint32 error;
  omu::uint32 result;
};

// Several numbers may share one result: 32 and 33 both give 0x80010104, and 80 and 183 both give
// 0x80010105. The mapped code need not have a text: 1347 gives 0x80010110, which kTexts lists
// among the gaps.
const Win32Case kWin32[] = {
    {0, 0},
    {1, 0x80000042},      {50, 0x80000042},     {2, 0x80010102},      {3, 0x80010103},
    {5, 0x80000045},      {6, 0x80010101},      {8, 0x80000041},      {24, 0x8000005C},
    {31, 0x8000004B},     {32, 0x80010104},     {33, 0x80010104},     {80, 0x80010105},
    {183, 0x80010105},    {87, 0x80000046},     {160, 0x80000046},    {112, 0x80000062},
    {122, 0x80000044},    {234, 0x80000044},    {123, 0x80010109},    {127, 0x80010107},
    {1168, 0x8000004C},   {1347, 0x80010110},   {1413, 0x8000005E},   {1450, 0x8000006C},
    {1460, 0x80000221},   {14001, 0x80010108},
    // Unlisted numbers.
    {4, 0x80010100},      {14, 0x80010100},     {995, 0x80010100},    {1359, 0x80010100},
    {0xffffffff, 0x80010100},
};

// The fallback is checked by sample: the unlisted rows, up to 0xffffffff, must all give
// 0x80010100.
TEST(ResultFromWin32Error, MapsEveryListedNumberAndNothingElse) {
  for (const Win32Case& c : kWin32) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(omu::ToResult(c.result), omu::ResultFromWin32Error(c.error));
  }
}

TEST(ResultFromWin32Error, ReadsTheThreadsLastError) {
  // The last error belongs to the thread and other calls may overwrite it, so it is set right
  // before the read.
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(omu::errAlreadyExists, omu::ResultFromLastError());
  // A last error of zero must read as success, not as the fallback error.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(omu::sOk, omu::ResultFromLastError());
}

}  // namespace
