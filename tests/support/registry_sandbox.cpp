#include "support/registry_sandbox.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "win32/registry.h"

namespace test_support {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

}  // namespace

RegistrySandbox::RegistrySandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zul-registry-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  m_folder = buffer.data();
  zulplatform::registry::UseFolderForTests(m_folder);
}

RegistrySandbox::~RegistrySandbox() {
  zulplatform::registry::DenyAccessForTests(false);
  zulplatform::registry::SetDeleteKeyExAvailableForTests(true);
  zulplatform::registry::SetDiagnosticSink(nullptr);
  zulplatform::registry::ResetForTests();
  zulplatform::registry::UseFolderForTests(m_folder);
  nftw(m_folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace test_support
