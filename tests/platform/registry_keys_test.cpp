/*
 * Exercises creating, opening, enumerating and deleting registry keys through the Win32 calls, and
 * the error number each refusal gives. The fixture holds a registry sandbox and wraps the longer
 * calls; a handle that Create or Open hands out belongs to the test, which closes it. Several
 * tests keep a handle open on purpose while its key is deleted, access is denied or the trees are
 * reset, to see what the handle can still do.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/registry_sandbox.h"
#include "win32/registry.h"

namespace {

class RegistryKeys : public ::testing::Test {
 protected:
  // A failed creation is recorded without ending the test, and the result is then null unless the
  // call stored something else. A caller that passes disposition learns whether the key was new.
  HKEY Create(HKEY parent, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition));
    return key;
  }
  LSTATUS Open(HKEY parent, const char* path, HKEY* key) {
    return RegOpenKeyExA(parent, path, 0, KEY_ALL_ACCESS, key);
  }
  std::vector<std::string> SubkeyNames(HKEY key) {
    std::vector<std::string> names;
    // Room for the longest key name, 255 characters, and its terminator.
    char name[256];
    for (DWORD i = 0;; ++i) {
      // The call reads the buffer size from here and overwrites it with the name's length, without
      // the terminator. It has to be set again in each round, or a short name would shrink the
      // room offered to the next one.
      DWORD size = sizeof(name);
      const LSTATUS status = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(ERROR_SUCCESS, status);
      EXPECT_EQ(std::string(name).size(), size);
      names.push_back(name);
    }
    return names;
  }

  test_support::RegistrySandbox sandbox_;
};

TEST_F(RegistryKeys, CreateMakesEveryLevelAndOpenFindsItWithoutCase) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Zul\\Deep", &disposition);
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

  // The same path in another case must reach the key made above, so the disposition changes from
  // created to opened.
  HKEY again = Create(HKEY_CURRENT_USER, "SOFTWARE\\zul\\deep", &disposition);
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  RegCloseKey(again);

  HKEY opened = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "software\\ZUL", &opened));
  EXPECT_EQ(std::vector<std::string>{"Deep"}, SubkeyNames(opened));
  HKEY self = nullptr;
  // An empty path opens the key itself once more. The result is a second handle with its own
  // close.
  EXPECT_EQ(ERROR_SUCCESS, Open(opened, "", &self));
  EXPECT_EQ(std::vector<std::string>{"Deep"}, SubkeyNames(self));
  RegCloseKey(self);
  RegCloseKey(opened);
}

TEST_F(RegistryKeys, FailuresCarryTheirWin32Numbers) {
  // Starts as a non-null value so that the null check after the failed open proves the call
  // cleared the output.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, "Missing\\Key", &key));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(ERROR_INVALID_HANDLE, Open(nullptr, "x", &key));
  // The string holds two backslashes in a row, so the path has an empty level between a and b.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, Open(HKEY_LOCAL_MACHINE, "a\\\\b", &key));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, Open(HKEY_LOCAL_MACHINE, "x", nullptr));
  // 256 characters are one too many for a key name; the 255 used next are the longest that fit.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'n').c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr));
  HKEY fits = Create(HKEY_LOCAL_MACHINE, std::string(255, 'n').c_str());
  RegCloseKey(fits);

  HKEY closed = Create(HKEY_LOCAL_MACHINE, "Closed");
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
  // A closed handle is no longer valid for a second close, whereas closing a predefined root
  // simply succeeds.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(closed));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
}

TEST_F(RegistryKeys, SubkeysEnumerateInCreationOrderWithBoundedBuffers) {
  HKEY root = Create(HKEY_CURRENT_USER, "Order");
  // "BETA" matches the existing "beta", so the fifth call opens a key instead of adding one. Four
  // keys remain, each in the spelling it was first created with.
  for (const char* name : {"beta", "Alpha", "gamma", "0001", "BETA"}) RegCloseKey(Create(root, name));
  EXPECT_EQ((std::vector<std::string>{"beta", "Alpha", "gamma", "0001"}), SubkeyNames(root));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root, "ALPHA"));
  // Deleting "Alpha" and creating it again moves it from second place to the end: order follows
  // creation, not the alphabet.
  RegCloseKey(Create(root, "Alpha"));
  EXPECT_EQ((std::vector<std::string>{"beta", "gamma", "0001", "Alpha"}), SubkeyNames(root));

  // Index 3 is now "Alpha", which needs 5 characters and a terminator. A buffer of 5 is refused,
  // one of 6 suffices, and the size that comes back is 5.
  char name[5];
  DWORD size = sizeof(name);
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(root, 3, name, &size, nullptr, nullptr, nullptr, nullptr));
  size = 6;
  char fits[6];
  EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root, 3, fits, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5u, size);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(root, 4, fits, &size, nullptr, nullptr, nullptr, nullptr));

  // values starts at 7 so that a 0 afterwards must have been written by the call. The longest name
  // counts as 5, again without the terminator.
  DWORD subkeys = 0, values = 7, longest = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(4u, subkeys);
  EXPECT_EQ(0u, values);
  EXPECT_EQ(5u, longest);
  RegCloseKey(root);
}

TEST_F(RegistryKeys, DeleteRefusesKeysWithSubkeysAndRetiresOpenHandles) {
  HKEY parent = Create(HKEY_CURRENT_USER, "Parent");
  // Stays open while its key is deleted further down.
  HKEY child = Create(parent, "Child");
  RegCloseKey(Create(child, "Grandchild"));

  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(parent, "Child"));
  // A path below the given handle can be deleted in one call. Once the grandchild is gone, "Child"
  // has no subkeys and can go as well.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "Child\\GRANDCHILD"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(parent, "Child\\Grandchild"));

  // The function is looked up at run time and may be absent, in which case the pointer is null; a
  // caller has to test it before use.
  auto deleteKeyEx = zulplatform::registry::LookUpDeleteKeyEx();
  ASSERT_NE(nullptr, deleteKeyEx);
  EXPECT_EQ(ERROR_SUCCESS, deleteKeyEx(parent, "child", KEY_WOW64_64KEY, 0));
  DWORD value = 1;
  // The handle outlives its key: writing through it reports the deletion, but closing it still
  // succeeds.
  EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(child, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(child));

  zulplatform::registry::SetDeleteKeyExAvailableForTests(false);
  EXPECT_EQ(nullptr, zulplatform::registry::LookUpDeleteKeyEx());
  RegCloseKey(parent);
}

TEST_F(RegistryKeys, DeniedAccessRefusesOpeningAndWritingOnly) {
  // Opened with full access before the denial starts, so the refusals below show that an earlier
  // handle gives no way around it for changes.
  HKEY key = Create(HKEY_CURRENT_USER, "Guarded");
  DWORD value = 5;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4));
  zulplatform::registry::DenyAccessForTests(true);
  HKEY other = nullptr;
  EXPECT_EQ(ERROR_ACCESS_DENIED, Open(HKEY_CURRENT_USER, "Guarded", &other));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(key, "v"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Guarded"));
  DWORD read = 0, size = 4;
  // Reading through the open handle goes on working, and the 5 shows that the refused write and
  // delete left the value alone.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
  EXPECT_EQ(5u, read);
  zulplatform::registry::DenyAccessForTests(false);
  RegCloseKey(key);
}

TEST_F(RegistryKeys, ResetRetiresHandlesOfTheOldTrees) {
  HKEY key = Create(HKEY_CURRENT_USER, "Before");
  // Discards the trees while key is still open. The old handle then counts as invalid, not as one
  // to a deleted key, yet it can still be closed without an error.
  zulplatform::registry::ResetForTests();
  DWORD subkeys = 0;
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

}  // namespace
