// The registry's public helpers and test hooks.
#include <mutex>

#include "hive_format.h"
#include "registry_store.h"

namespace zulplatform {
namespace registry {

// A null sink sends reports back to stderr.
void SetDiagnosticSink(DiagnosticSink sink) { Store::Instance().SetSink(sink); }

std::string HiveFolder() { return Store::Instance().Folder(); }

// A key that is not a predefined root gives an empty string.
std::string HiveFilePath(HKEY root) {
  const int index = RootIndex(root);
  return index < 0 ? std::string() : Store::Instance().HivePath(index);
}

bool FlushAll() { return Store::Instance().FlushAll(); }

// Parses into a throwaway tree and drops the reason, so the store is neither touched nor locked.
bool IsAcceptableHiveImage(const void* data, std::size_t size) {
  std::shared_ptr<Key> root;
  std::string reason;
  return ParseHive(static_cast<const unsigned char*>(data), size, &root, &reason);
}

void UseFolderForTests(const std::string& folder) { Store::Instance().UseFolder(folder); }

// Changes not yet written are dropped, while UseFolderForTests flushes them first.
void ResetForTests() { Store::Instance().Reset(); }

void DenyAccessForTests(bool deny) { Store::Instance().DenyAccess(deny); }

void HoldBackgroundWritesForTests(bool hold) { Store::Instance().HoldBackgroundWrites(hold); }

void SetHiveWrittenHookForTests(HiveWrittenHook hook) { Store::Instance().SetHiveWrittenHook(hook); }

}  // namespace registry
}  // namespace zulplatform
