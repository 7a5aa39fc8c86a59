/*
 * Gathers registry diagnostics in one process-wide list, which the sink callback fills and the
 * class's methods read under the same mutex. The object holds no messages itself: construction
 * empties the list and hooks the callback in, destruction unhooks it and leaves the list.
 */
#include "support/registry_diagnostics.h"

#include <mutex>

#include "win32/registry.h"

namespace test_support {
namespace {

// The sink is a plain function, called from the registry's writer thread too.
std::mutex gMutex;
std::vector<std::string> gMessages;

void Collect(const char* message) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMessages.push_back(message);
}

}  // namespace

RegistryDiagnostics::RegistryDiagnostics() {
  // Cleared before the sink goes in, so no message of this lifetime is lost.
  Clear();
  zulplatform::registry::SetDiagnosticSink(Collect);
}

RegistryDiagnostics::~RegistryDiagnostics() { zulplatform::registry::SetDiagnosticSink(nullptr); }

std::vector<std::string> RegistryDiagnostics::Messages() const {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMessages;
}

bool RegistryDiagnostics::Reported(const std::string& part) const {
  std::lock_guard<std::mutex> lock(gMutex);
  for (const std::string& message : gMessages)
    if (message.find(part) != std::string::npos) return true;
  return false;
}

void RegistryDiagnostics::Clear() {
  std::lock_guard<std::mutex> lock(gMutex);
  gMessages.clear();
}

}  // namespace test_support
