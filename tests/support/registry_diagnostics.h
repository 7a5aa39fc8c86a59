// test_support::RegistryDiagnostics: while it lives, the registry stand-in's
// diagnostics (refused hives and folders, failed writes, kept keys) are
// collected here instead of going to stderr. One at a time; on destruction
// the default sink is back.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class RegistryDiagnostics {
 public:
  RegistryDiagnostics();
  ~RegistryDiagnostics();
  RegistryDiagnostics(const RegistryDiagnostics&) = delete;
  RegistryDiagnostics& operator=(const RegistryDiagnostics&) = delete;

  std::vector<std::string> Messages() const;
  // Whether a message holds part.
  bool Reported(const std::string& part) const;
  void Clear();
};

}  // namespace test_support
