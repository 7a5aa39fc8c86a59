// The hive file is written through a private temporary: a link planted where
// the temporary used to go leads nothing out of the folder, and a new hive is
// private to the user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/registry_sandbox.h"
#include "support/temp_dir.h"
#include "win32/registry.h"

namespace {

using test_support::TempDir;

void WriteValue(const char* path, const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  RegCloseKey(key);
}

TEST(RegistryHiveLinks, APlantedTemporaryLinkIsNotWrittenThrough) {
  test_support::RegistrySandbox sandbox;
  TempDir outside;
  const std::string hive = sandbox.HivePath("HKEY_CURRENT_USER");
  const std::string target = outside.File("target");
  TempDir::WriteFile(target, "outside");
  const std::string planted = hive + ".tmp." + std::to_string(getpid());
  ASSERT_EQ(0, symlink(target.c_str(), planted.c_str()));

  WriteValue("Software", "v", 1);
  ASSERT_TRUE(zulplatform::registry::FlushAll());
  EXPECT_EQ("outside", TempDir::ReadFile(target));
  struct stat info {};
  ASSERT_EQ(0, lstat(hive.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  const std::string image = TempDir::ReadFile(hive);
  EXPECT_TRUE(zulplatform::registry::IsAcceptableHiveImage(reinterpret_cast<const unsigned char*>(image.data()),
                                                           image.size()));
}

}  // namespace
