// The text of every result code and the Win32 error mapping.
#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/last_error.h"

namespace {

struct TextCase {
  omu::uint32 code;
  const char16_t* text;
};

const TextCase kTexts[] = {
    {0x00000000, u"No error"},
    {0x00000001, u"False"},
    {0x80000001, u"Interface not supported"},
    {0x80000040, u"Unexpected"},
    {0x80000041, u"Out of memory"},
    {0x80000042, u"Not supported"},
    {0x80000043, u"Not implemented"},
    {0x80000044, u"Buffer too small"},
    {0x80000045, u"Access denied"},
    {0x80000046, u"Invalid argument"},
    {0x8000004A, u"Not matched"},
    {0x8000004B, u"Unspecified error"},
    {0x8000004C, u"Not found"},
    {0x8000004D, u"Found"},
    {0x8000004F, u"Locked"},
    {0x80000050, u"Not locked"},
    {0x80000051, u"Operation cancelled"},
    {0x80000057, u"Method not found"},
    {0x80000058, u"Stack is empty"},
    {0x80000059, u"Media error"},
    {0x8000005A, u"Invalid signature"},
    {0x8000005B, u"Invalid version"},
    {0x8000005C, u"Invalid size"},
    {0x8000005D, u"Invalid type"},
    {0x8000005E, u"Invalid index"},
    {0x80000062, u"Out of space"},
    {0x80000063, u"Not ready"},
    {0x80000064, u"Less than"},
    {0x80000065, u"More than"},
    {0x80000066, u"Prohibited"},
    {0x80000067, u"Already done"},
    {0x80000068, u"Need reboot"},
    {0x80000069, u"Bases corrupted"},
    {0x8000006A, u"Invalid state"},
    {0x8000006B, u"Not initialized"},
    {0x8000006C, u"Insufficient resources"},
    {0x80000180, u"Property not found"},
    {0x80000221, u"Operation timeout"},
    {0x80010100, u"Unspecified platform error"},
    {0x80010101, u"Invalid handle"},
    {0x80010102, u"File not found"},
    {0x80010103, u"Path not found"},
    {0x80010104, u"Sharing violation"},
    {0x80010105, u"Already exists"},
    {0x80010106, u"Wait abandoned"},
    {0x80010107, u"Symbol not found"},
    {0x80010108, u"Sxs is incorrect"},
    {0x80010109, u"Invalid path name"},
    // Codes without a text of their own.
    {0x80000047, u"Unknown result code"},
    {0x00000002, u"Unknown result code"},
    {0x7fffffff, u"Unknown result code"},
    {0x80000000, u"Unknown result code"},
    {0x8000006D, u"Unknown result code"},
    {0x80000072, u"Unknown result code"},
    {0x80000075, u"Unknown result code"},
    {0x80000181, u"Unknown result code"},
    {0x80020100, u"Unknown result code"},
    {0xffffffff, u"Unknown result code"},
    {0x8001010A, u"Unknown platform result code"},
    {0x80010110, u"Unknown platform result code"},
    {0x800100ff, u"Unknown platform result code"},
    {0x00010100, u"Unknown platform result code"},
};

TEST(ResultCodeText, EveryCodeReadsItsText) {
  for (const TextCase& c : kTexts) {
    const omu::result_t code = omu::ToResult(c.code);
    SCOPED_TRACE(::testing::Message() << std::hex << c.code);
    EXPECT_EQ(std::u16string(c.text), std::u16string(omu::GetResultCodeText(code)));
    const omu::types::u16string_t description = omu::GetResultCodeDescription(code);
    EXPECT_EQ(std::u16string(c.text), std::u16string(description.data(), description.size()));
  }
}

struct Win32Case {
  omu::uint32 error;
  omu::uint32 result;
};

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

TEST(ResultFromWin32Error, MapsEveryListedNumberAndNothingElse) {
  for (const Win32Case& c : kWin32) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(omu::ToResult(c.result), omu::ResultFromWin32Error(c.error));
  }
}

TEST(ResultFromWin32Error, ReadsTheThreadsLastError) {
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(omu::errAlreadyExists, omu::ResultFromLastError());
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(omu::sOk, omu::ResultFromLastError());
}

}  // namespace
