/*
 * Points the registry at the test's folder and, on destruction, restores hooks and trees while
 * m_folder still exists, since members are destroyed after the destructor's body.
 */
#include "support/registry_sandbox.h"

#include "win32/registry.h"

namespace test_support {

RegistrySandbox::RegistrySandbox() { zulplatform::registry::UseFolderForTests(m_folder.path()); }

RegistrySandbox::~RegistrySandbox() {
  zulplatform::registry::DenyAccessForTests(false);
  zulplatform::registry::SetDeleteKeyExAvailableForTests(true);
  zulplatform::registry::SetHiveWrittenHookForTests(nullptr);
  zulplatform::registry::SetDiagnosticSink(nullptr);
  zulplatform::registry::ResetForTests();
  zulplatform::registry::UseFolderForTests(m_folder.path());
}

}  // namespace test_support
