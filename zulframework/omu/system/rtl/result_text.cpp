/*
 * Turns result codes into fixed English text. Codes with the platform facility bits index an array
 * directly, and the others are searched for in a table of pairs. Unknown codes get a fallback
 * text, so the returned pointer is never null; it points to static storage that the caller must
 * not free.
 */
#include <iterator>

#include "omu/rtl/result.h"

namespace omu {
namespace {

struct CodeText {
  uint32 code;
  const char16_t* text;
};

constexpr CodeText kFrameworkTexts[] = {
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
};

// Indexed by code - 0x80010100.
constexpr const char16_t* kPlatformTexts[] = {
    u"Unspecified platform error", u"Invalid handle",     u"File not found",
    u"Path not found",             u"Sharing violation",  u"Already exists",
    u"Wait abandoned",             u"Symbol not found",   u"Sxs is incorrect",
    u"Invalid path name",
};

// Covers bits 16 to 30, leaving out the top bit and the low 16 bits.
constexpr uint32 kFacilityMask = 0x7fff0000;
constexpr uint32 kPlatformFacility = 0x00010000;
constexpr uint32 kFirstPlatformCode = 0x80010100;

}  // namespace

const char16_t* GetResultCodeText(result_t code) noexcept {
  // The tables hold unsigned values, so codes with the top bit set must be compared as unsigned
  // too.
  const uint32 value = static_cast<uint32>(code);
  // For 0x80010102 the mask leaves 0x00010000 and the index is 2, which gives "File not found".
  if ((value & kFacilityMask) == kPlatformFacility) {
    const uint32 index = value - kFirstPlatformCode;
    // 0x8001010A gives index 10, one past the last of the ten texts, and so gets the unknown text.
    if (value >= kFirstPlatformCode && index < std::size(kPlatformTexts)) {
      return kPlatformTexts[index];
    }
    return u"Unknown platform result code";
  }
  for (const CodeText& entry : kFrameworkTexts) {
    if (entry.code == value) return entry.text;
  }
  return u"Unknown result code";
}

// Copies the static text into a string of its own, which can throw, unlike the noexcept lookup
// above.
types::u16string_t GetResultCodeDescription(result_t code) {
  return types::u16string_t(GetResultCodeText(code));
}

}  // namespace omu
