// test_support::RegistrySandbox: a private hive folder for one test.
//
// While it lives, the registry stand-in keeps its hives in a fresh temporary
// folder and starts from empty trees; on destruction the test hooks are
// switched back (access allowed, RegDeleteKeyExA present, no hook on hive
// writes, default diagnostics), every loaded tree is dropped and the folder
// is removed.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace test_support {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  const std::string& folder() const { return m_folder.path(); }
  // The folder's hive file of HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, ...
  std::string HivePath(const char* rootName) const { return m_folder.File(std::string(rootName) + ".hive"); }

 private:
  TempDir m_folder;
};

}  // namespace test_support
