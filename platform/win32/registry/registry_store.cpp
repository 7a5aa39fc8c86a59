/*
 * Loads a predefined root's tree from its hive file on first use, hands out key handles, and
 * writes changed trees back from a background thread. Changed marks a hive dirty and wakes
 * WriterLoop; after a short pause FlushAll snapshots the dirty trees under mutex_ and writes the
 * files outside it. Locks nest as writeMutex_, then mutex_, then sinkMutex_. LoadRoot and the
 * methods ending in Locked expect mutex_ to be held already.
 */
#include "registry_store.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "hive_file.h"
#include "hive_format.h"

namespace zulplatform {
namespace registry {
namespace {

constexpr std::uintptr_t kFirstRoot = 0x80000000u;
// Indexed by RootIndex, so the order must follow the key values: 0x80000002 gives index 2, the
// file HKEY_LOCAL_MACHINE.hive.
constexpr const char* kRootFileNames[kRootCount] = {
    "HKEY_CLASSES_ROOT",  "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
// How long changes gather before their hive is written.
constexpr auto kCoalescingInterval = std::chrono::milliseconds(20);

std::string EnvFolder() {
  const char* dir = std::getenv("ZUL_REGISTRY_DIR");
  if (dir && *dir) return dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and the search goes on with HOME.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/zulproxy/registry";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : "/tmp";
  }
  return std::string(home) + "/.config/zulproxy/registry";
}

// Writes what changed within the last interval, which the detached writer may not reach before the
// process ends.
void FlushAtExit() { Store::Instance().FlushAll(); }

}  // namespace

int RootIndex(HKEY key) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  if (value < kFirstRoot || value >= kFirstRoot + kRootCount) return -1;
  return static_cast<int>(value - kFirstRoot);
}

Store& Store::Instance() {
  static Store* const store = new Store();
  return *store;
}

DWORD Store::LoadRoot(int root) {
  Hive& hive = hives_[root];
  if (hive.loaded) return ERROR_SUCCESS;
  // A refusal sticks until DropTreesLocked, so a bad file is parsed and reported once.
  if (hive.refused) return ERROR_REGISTRY_CORRUPT;
  const std::string path = HivePathLocked(root);
  std::string reason;
  std::shared_ptr<Key> tree;
  switch (LoadHiveFile(path, &tree, &reason)) {
    case HiveLoad::kMissing:
      // The empty tree is not dirty, so no file appears until something changes.
      tree = std::make_shared<Key>();
      break;
    case HiveLoad::kLoaded:
      break;
    case HiveLoad::kRefused:
      hive.refused = true;
      Report("registry: hive file refused and left in place: " + path + ": " + reason);
      return ERROR_REGISTRY_CORRUPT;
  }
  hive.tree = std::move(tree);
  hive.loaded = true;
  return ERROR_SUCCESS;
}

DWORD Store::Resolve(HKEY key, ResolvedKey* out) {
  const int root = RootIndex(key);
  if (root >= 0) {
    const DWORD error = LoadRoot(root);
    if (error != ERROR_SUCCESS) return error;
    out->owner = hives_[root].tree;
    out->key = out->owner.get();
    out->root = root;
    out->depth = 0;
    return ERROR_SUCCESS;
  }
  auto* handle = reinterpret_cast<KeyHandle*>(key);
  // Membership is tested before the handle is dereferenced, since a closed or foreign value may
  // point at freed memory. The generation test then refuses handles opened before the trees were
  // dropped.
  if (!key || handles_.count(handle) == 0 || handle->generation != generation_) return ERROR_INVALID_HANDLE;
  if (handle->key->deleted) return ERROR_KEY_DELETED;
  out->owner = handle->key;
  out->key = out->owner.get();
  out->root = handle->root;
  out->depth = handle->depth;
  return ERROR_SUCCESS;
}

HKEY Store::NewHandle(const std::shared_ptr<Key>& key, int root, std::size_t depth) {
  auto* handle = new KeyHandle{key, root, depth, generation_};
  handles_.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

bool Store::CloseHandle(HKEY key) {
  auto* handle = reinterpret_cast<KeyHandle*>(key);
  // A second close finds nothing to erase and returns false, so the handle is deleted once.
  if (handles_.erase(handle) == 0) return false;
  delete handle;
  return true;
}

void Store::Changed(int root) {
  hives_[root].dirty = true;
  pending_ = true;
  StartWriterLocked();
  wake_.notify_one();
}

void Store::StartWriterLocked() {
  if (writerStarted_) return;
  writerStarted_ = true;
  std::atexit(FlushAtExit);
  std::thread([this] { WriterLoop(); }).detach();
}

void Store::WriterLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return pending_; });
    }
    std::this_thread::sleep_for(kCoalescingInterval);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared before the flush: a change made while files are being written sets it again and
      // gets another pass. Clearing it afterwards would lose that wake-up.
      pending_ = false;
    }
    FlushAll();
  }
}

bool Store::FlushAll() {
  struct Job {
    int root;
    std::string path;
    std::vector<unsigned char> bytes;
  };
  // Held from snapshot to last write. Taken before mutex_, which is free during the slow file
  // writes so registry calls can go on.
  std::lock_guard<std::mutex> writes(writeMutex_);
  std::vector<Job> jobs;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_;
    for (int root = 0; root < kRootCount; ++root) {
      Hive& hive = hives_[root];
      if (!hive.loaded || hive.refused || !hive.dirty) continue;
      // Path and bytes are taken together, so a later folder change cannot send this snapshot to
      // the new folder.
      jobs.push_back(Job{root, HivePathLocked(root), SerializeHive(*hive.tree)});
      hive.dirty = false;
    }
  }
  bool ok = true;
  for (const Job& job : jobs) {
    int error = 0;
    if (WriteHiveFile(job.path, job.bytes, &error)) continue;
    ok = false;
    std::lock_guard<std::mutex> lock(mutex_);
    Report("registry: cannot write hive file " + job.path + ": " + std::strerror(error));
    // Makes the next FlushAll try again. If the trees were dropped meanwhile, the hive now belongs
    // to another generation and must not be marked.
    if (generation_ == generation) hives_[job.root].dirty = true;
  }
  return ok;
}

void Store::DropTreesLocked() {
  for (Hive& hive : hives_) hive = Hive();
  // Old handles stay in handles_, so Resolve refuses them but CloseHandle can still free them.
  ++generation_;
}

void Store::UseFolder(const std::string& folder) {
  // Runs before mutex_ is taken, because FlushAll locks it itself, and before testFolder_ changes,
  // so pending changes reach the old folder.
  FlushAll();
  std::lock_guard<std::mutex> lock(mutex_);
  DropTreesLocked();
  testFolder_ = folder;
}

void Store::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropTreesLocked();
}

void Store::DenyAccess(bool deny) {
  std::lock_guard<std::mutex> lock(mutex_);
  denyAccess_ = deny;
}

std::string Store::FolderLocked() const { return testFolder_.empty() ? EnvFolder() : testFolder_; }

std::string Store::HivePathLocked(int root) const {
  return FolderLocked() + "/" + kRootFileNames[root] + ".hive";
}

std::string Store::Folder() {
  std::lock_guard<std::mutex> lock(mutex_);
  return FolderLocked();
}

std::string Store::HivePath(int root) {
  std::lock_guard<std::mutex> lock(mutex_);
  return HivePathLocked(root);
}

// The sink runs with sinkMutex_ held, and with mutex_ too when called from LoadRoot or FlushAll.
// It must not call back into the store.
void Store::Report(const std::string& message) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  if (sink_) {
    sink_(message.c_str());
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

void Store::SetSink(DiagnosticSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  sink_ = sink;
}

}  // namespace registry
}  // namespace zulplatform
