// The registry keeps its hives only in a folder of the user's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/registry_diagnostics.h"
#include "support/registry_sandbox.h"
#include "support/temp_dir.h"
#include "win32/registry.h"

namespace {

// The mask keeps the set-id and sticky bits along with the permissions. A path that cannot be
// examined gives 0, which fails a comparison with 0700.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Gives the first status that is not success. After a change of folder this is the call that meets
// the new folder, so a refused folder shows up here as the error of creating the key, before a
// flush is tried.
LSTATUS SetValue(const char* name, DWORD value) {
  HKEY key = nullptr;
  LSTATUS status =
      RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  return status;
}

class RegistryFolder : public ::testing::Test {
 protected:
  // The body of a destructor runs before the members are destroyed, so the registry is back on the
  // sandbox's folder before place_ goes.
  ~RegistryFolder() override { zulplatform::registry::UseFolderForTests(sandbox_.folder()); }

  std::string Place(const std::string& name) const { return place_.File(name); }

  test_support::RegistrySandbox sandbox_;
  test_support::RegistryDiagnostics diagnostics_;
  test_support::TempDir place_;
};

TEST_F(RegistryFolder, AMissingFolderIsMadePrivate) {
  // Two levels are missing, so the test also covers the mode of the parent made on the way.
  const std::string parent = Place("made");
  const std::string folder = parent + "/registry";
  zulplatform::registry::UseFolderForTests(folder);
  ASSERT_EQ(ERROR_SUCCESS, SetValue("v", 1));
  // Setting a value does not make the folder; the flush below does.
  EXPECT_FALSE(test_support::TempDir::Exists(folder));
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
  EXPECT_EQ(0700u, ModeOf(parent));
  EXPECT_EQ(0700u, ModeOf(folder));
  EXPECT_TRUE(test_support::TempDir::Exists(folder + "/HKEY_CURRENT_USER.hive"));
  EXPECT_EQ(std::vector<std::string>(), diagnostics_.Messages());
}

struct FolderCase {
  const char* what;
  // Makes the folder to use below the given place and gives its path; empty
  // when the case cannot be set up here.
  std::function<std::string(const std::string& place)> make;
  // Expected both from setting a value and from the flush; ERROR_SUCCESS marks a folder that is
  // accepted.
  DWORD error;
  // The end of the expected diagnostic, after the folder's path; not looked at for an accepted
  // folder.
  const char* reason;
};

std::string PrivateFolder(const std::string& path) {
  mkdir(path.c_str(), 0700);
  return path;
}

// The mode given to mkdir is cut by the umask: with 022, a request for 0777 would make 0755 and
// the case would test the wrong thing. chmod sets the mode as given.
std::string FolderWithMode(const std::string& path, mode_t mode) {
  PrivateFolder(path);
  chmod(path.c_str(), mode);
  return path;
}

// With a final slash, path lookup follows the link, so even lstat on "link/" describes the target
// folder. The suffix lets the table cover that spelling too.
std::string LinkTo(const std::string& place, const char* suffix) {
  const std::string target = PrivateFolder(place + "/target");
  const std::string link = place + "/link";
  return symlink(target.c_str(), link.c_str()) == 0 ? link + suffix : std::string();
}

// The write bits for group and others decide between the mode cases: 0755 has neither and is
// accepted, 0770 has the group's and 0777 has both.
const FolderCase kFolderCases[] = {
    {"a private folder", [](const std::string& place) { return PrivateFolder(place + "/f"); }, ERROR_SUCCESS, ""},
    {"a folder others may read", [](const std::string& place) { return FolderWithMode(place + "/f", 0755); },
     ERROR_SUCCESS, ""},
    {"a folder anyone may write", [](const std::string& place) { return FolderWithMode(place + "/f", 0777); },
     ERROR_ACCESS_DENIED, "writable by group or others"},
    {"a folder the group may write", [](const std::string& place) { return FolderWithMode(place + "/f", 0770); },
     ERROR_ACCESS_DENIED, "writable by group or others"},
    {"a link to a private folder", [](const std::string& place) { return LinkTo(place, ""); },
     ERROR_CANT_RESOLVE_FILENAME, "a symbolic link"},
    {"a link named with a final slash", [](const std::string& place) { return LinkTo(place, "/"); },
     ERROR_CANT_RESOLVE_FILENAME, "a symbolic link"},
    {"a regular file",
     [](const std::string& place) {
       test_support::TempDir::WriteFile(place + "/file", "x");
       return place + "/file";
     },
     ERROR_PATH_NOT_FOUND, "not a folder"},
    {"a folder of another user",
     [](const std::string& place) {
       const std::string path = PrivateFolder(place + "/f");
       // Giving a folder away needs root. For another user the path comes back empty and the loop
       // skips the case.
       return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0 ? path : std::string();
     },
     ERROR_ACCESS_DENIED, "not owned by the user"},
};

TEST_F(RegistryFolder, OnlyAFolderOfTheUsersOwnHoldsHives) {
  for (const FolderCase& c : kFolderCases) {
    SCOPED_TRACE(c.what);
    // A new place for each case, since several cases make the same "/f" and mkdir would leave an
    // earlier one with its old mode or owner.
    test_support::TempDir place;
    const std::string folder = c.make(place.path());
    if (folder.empty()) continue;
    zulplatform::registry::UseFolderForTests(folder);
    diagnostics_.Clear();
    EXPECT_EQ(c.error, SetValue("v", 1));
    EXPECT_EQ(c.error, RegFlushKey(HKEY_CURRENT_USER));
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(std::vector<std::string>(), diagnostics_.Messages());
      continue;
    }
    // The message repeats the path as it was given, so the slash case expects ".../link/: a
    // symbolic link".
    EXPECT_TRUE(diagnostics_.Reported("registry: hive folder refused: " + folder + ": " + c.reason));
    EXPECT_FALSE(test_support::TempDir::Exists(folder + "/HKEY_CURRENT_USER.hive"));
    // The lock file must be missing as well: a refused folder gets nothing written into it, not
    // even on the way to the refusal.
    EXPECT_FALSE(test_support::TempDir::Exists(folder + "/HKEY_CURRENT_USER.lock"));
  }
}

// The folder is good when the hive is loaded and bad when it is flushed, so the check has to be
// made again at the flush. The refused flush must not drop the change, which the later one writes.
TEST_F(RegistryFolder, AFolderOpenedToOthersAfterTheLoadKeepsTheChangesPending) {
  const std::string folder = PrivateFolder(Place("f"));
  zulplatform::registry::UseFolderForTests(folder);
  ASSERT_EQ(ERROR_SUCCESS, SetValue("v", 1));
  ASSERT_EQ(0, chmod(folder.c_str(), 0777));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegFlushKey(HKEY_CURRENT_USER));
  EXPECT_TRUE(diagnostics_.Reported("registry: hive folder refused, changes kept: " + folder + ": writable by group or others"));
  EXPECT_FALSE(test_support::TempDir::Exists(folder + "/HKEY_CURRENT_USER.hive"));

  ASSERT_EQ(0, chmod(folder.c_str(), 0700));
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
  // Drops the tree in memory, so the value read below has to come from the file.
  zulplatform::registry::ResetForTests();
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key));
  DWORD value = 0;
  DWORD size = 4;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
  EXPECT_EQ(1u, value);
  RegCloseKey(key);
}

}  // namespace
