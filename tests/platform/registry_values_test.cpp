/*
 * Exercises storing, querying, enumerating and deleting registry values through the narrow and
 * wide Win32 calls. The tests share one open key, made in SetUp, and compare what comes back in
 * type, bytes and size. Strings get special attention: they may be written in one form and read in
 * the other, so their length in bytes changes on the way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/registry_sandbox.h"
#include "win32/registry.h"

namespace {

class RegistryValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr));
  }
  // Runs before the fixture's members are destroyed, so the key is closed while the sandbox still
  // exists.
  void TearDown() override { RegCloseKey(key_); }

  // The size comes from the string object, so 0 bytes inside it are stored too. A caller that
  // wants a terminated REG_SZ has to append the '\0' itself.
  LSTATUS SetNarrow(const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // The whole value as the A form hands it out.
  std::string QueryNarrow(const char* name, DWORD* type = nullptr) {
    // Asks twice: a null buffer yields the size alone, then a buffer of that size receives the
    // data.
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, name, nullptr, type, nullptr, &size));
    std::string bytes(size, '\0');
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key_, name, nullptr, type, reinterpret_cast<BYTE*>(&bytes[0]), &size));
    return bytes;
  }
  std::u16string QueryWide(const char16_t* name) {
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, &size));
    // Sizes are in bytes in the wide form too, so two characters and a terminator report 6 and
    // make 3 units.
    std::u16string units(size / 2, u'\0');
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&units[0]), &size));
    return units;
  }

  test_support::RegistrySandbox sandbox_;
  HKEY key_ = nullptr;
};

TEST_F(RegistryValues, BinaryValuesComeBackAsStoredWithTheirSizes) {
  const std::string bytes("\x01\x02\x03\x04\x05", 5);
  ASSERT_EQ(ERROR_SUCCESS, SetNarrow("Blob", REG_BINARY, bytes));
  DWORD type = 0;
  EXPECT_EQ(bytes, QueryNarrow("blob", &type));
  EXPECT_EQ(REG_BINARY, type);

  // One byte short of the value. The call fails but still reports the 5 bytes it needs, so a
  // caller can retry with a larger buffer.
  unsigned char small[4];
  DWORD size = sizeof(small);
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key_, "Blob", nullptr, nullptr, small, &size));
  EXPECT_EQ(5u, size);
  // A buffer without a size is refused, since the call could not know how much fits.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(key_, "Blob", nullptr, nullptr, small, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key_, "Missing", nullptr, nullptr, nullptr, &size));
}

TEST_F(RegistryValues, StringsAreKeptAsUtf16AndConvertedForTheNarrowForm) {
  const std::string narrow = "caf\xC3\xA9 \xF0\x9D\x84\x9E";  // e-acute and a character beyond 0xFFFF
  ASSERT_EQ(ERROR_SUCCESS, SetNarrow("Text", REG_SZ, narrow + '\0'));
  // The last character takes a pair of units, so the text with its terminator is 8 units or 16
  // bytes here, against 11 bytes in the narrow form.
  EXPECT_EQ(std::u16string(u"caf\u00e9 \U0001D11E") + u'\0', QueryWide(u"TEXT"));
  EXPECT_EQ(narrow + '\0', QueryNarrow("text"));

  const std::u16string wide = u"\u4e2d\u6587";
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, u"W\u00e9", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                          static_cast<DWORD>((wide.size() + 1) * 2)));
  // The value's name is converted as well: it was set with U+00E9 and is found by the bytes C3 A9.
  EXPECT_EQ(std::string("\xE4\xB8\xAD\xE6\x96\x87", 6) + '\0', QueryNarrow("W\xC3\xA9"));
}

TEST_F(RegistryValues, SettingAgainReplacesInPlaceAndValuesEnumerateInOrder) {
  for (const char* name : {"first", "second", "third"}) ASSERT_EQ(ERROR_SUCCESS, SetNarrow(name, REG_BINARY, "x"));
  // Another spelling of "first" replaces its data and type but keeps its place and its original
  // name, as the enumeration below shows.
  ASSERT_EQ(ERROR_SUCCESS, SetNarrow("FIRST", REG_DWORD, std::string("\x07\0\0\0", 4)));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key_, "second"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key_, "second"));

  std::vector<std::string> names;
  char name[16];
  for (DWORD i = 0;; ++i) {
    // Reset in each round because the call replaces the buffer size with the length of the name.
    DWORD size = sizeof(name), type = 0;
    const LSTATUS status = RegEnumValueA(key_, i, name, &size, nullptr, &type, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, status);
    names.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{"first", "third"}), names);
  DWORD type = 0;
  EXPECT_EQ(std::string("\x07\0\0\0", 4), QueryNarrow("first", &type));
  EXPECT_EQ(REG_DWORD, type);

  // "first" needs 6 bytes with its terminator, so 5 are refused even though the letters alone
  // would fit.
  DWORD size = 5;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryValues, OversizedNamesAndDataAreRefused) {
  // 16383 characters is the longest value name; one more is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, SetNarrow(std::string(16384, 'v').c_str(), REG_BINARY, "x"));
  EXPECT_EQ(ERROR_SUCCESS, SetNarrow(std::string(16383, 'v').c_str(), REG_BINARY, "x"));
  // Null data is an error when a size is claimed, but a legitimate way to store an empty value
  // when the size is 0.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExA(key_, "null", 0, REG_BINARY, nullptr, 4));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, "empty", 0, REG_BINARY, nullptr, 0));
}

}  // namespace
