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
#include "hive_folder.h"
#include "hive_format.h"
#include "hive_lock.h"
#include "hive_merge.h"
#include "win32/last_error.h"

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

void FlushStoreAtExit() { Store::Instance().FlushAtExit(); }

// The hive file at path: its image in *image and its tree in *tree (an empty
// tree when there is no file), or only a null *tree when the file holds the
// image known. False, with the reason, when the file is refused.
bool ReadHive(const std::string& path, const std::vector<unsigned char>* known, std::vector<unsigned char>* image,
              std::shared_ptr<Key>* tree, std::string* reason) {
  image->clear();
  const HiveLoad load = ReadHiveFile(path, image, reason);
  if (load == HiveLoad::kRefused) return false;
  if (known && *known == *image) {
    tree->reset();
    return true;
  }
  if (load == HiveLoad::kMissing) {
    *tree = std::make_shared<Key>();
    return true;
  }
  return ParseHive(image->data(), image->size(), tree, reason);
}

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
  if (hive.refused) return hive.refusal;
  const std::string folder = FolderLocked();
  const std::string path = HivePathLocked(root);
  std::string reason;
  const DWORD folderState = CheckHiveFolder(folder, false, &reason);
  if (folderState != ERROR_SUCCESS && folderState != ERROR_FILE_NOT_FOUND) {
    hive.refused = true;
    hive.refusal = folderState;
    Report("registry: hive folder refused: " + folder + ": " + reason);
    return folderState;
  }
  std::vector<unsigned char> image;
  std::shared_ptr<Key> tree = std::make_shared<Key>();
  if (folderState == ERROR_SUCCESS && !ReadHive(path, nullptr, &image, &tree, &reason)) {
    hive.refused = true;
    hive.refusal = ERROR_REGISTRY_CORRUPT;
    Report("registry: hive file refused and left in place: " + path + ": " + reason);
    return ERROR_REGISTRY_CORRUPT;
  }
  hive.tree = std::move(tree);
  hive.image = std::move(image);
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

ChangeNumber Store::Changed(int root) {
  AdoptForkLocked();
  hives_[root].dirty = true;
  pending_ = true;
  StartWriterLocked();
  wake_.notify_one();
  return ++changes_;
}

void Store::StartWriterLocked() {
  if (writerStarted_) return;
  writerStarted_ = true;
  owner_.store(getpid());
  if (!exitFlushRegistered_) std::atexit(FlushStoreAtExit);
  exitFlushRegistered_ = true;
  std::thread([this] { WriterLoop(); }).detach();
}

void Store::AdoptForkLocked() {
  const pid_t owner = owner_.load();
  if (owner == 0 || owner == getpid()) return;
  // A child forked from the process that made the changes recorded here: they
  // are that process's to write, and its writer thread is not here.
  for (Hive& hive : hives_) {
    if (hive.tree) ForgetChanges(*hive.tree, changes_);
    hive.dirty = false;
    // The tree is no longer the file's image with the changes recorded on it:
    // the next flush merges it with the file whatever the file holds.
    hive.image.clear();
  }
  pending_ = false;
  writerStarted_ = false;
  owner_.store(0);
}

void Store::FlushAtExit() {
  // A forked child that changed nothing itself has nothing to write, and its
  // locks may have been held by threads it does not have.
  if (owner_.load() == getpid()) FlushAll();
}

void Store::WriterLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return pending_ && !holdWrites_; });
    }
    std::this_thread::sleep_for(kCoalescingInterval);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (holdWrites_) continue;
      pending_ = false;
    }
    FlushAll();
  }
}

DWORD Store::Flush(int refreshRoot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AdoptForkLocked();
  }
  std::lock_guard<std::mutex> flushes(writeMutex_);
  DWORD first = ERROR_SUCCESS;
  for (int root = 0; root < kRootCount; ++root) {
    const DWORD error = FlushHive(root, root == refreshRoot);
    if (first == ERROR_SUCCESS) first = error;
  }
  return first;
}

DWORD Store::FlushHive(int root, bool refresh) {
  std::string folder, path, lockPath;
  std::vector<unsigned char> known;
  std::uint64_t generation = 0;
  bool dirty = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Hive& hive = hives_[root];
    if (!hive.loaded || hive.refused || !(hive.dirty || refresh)) return ERROR_SUCCESS;
    generation = generation_;
    dirty = hive.dirty;
    folder = FolderLocked();
    path = HivePathLocked(root);
    lockPath = LockPathLocked(root);
    known = hive.image;
  }
  std::string reason;
  // A refresh without changes makes no folder: a missing one holds no hive.
  const DWORD folderState = CheckHiveFolder(folder, dirty, &reason);
  const bool onDisk = folderState == ERROR_SUCCESS;
  if (!onDisk && (dirty || folderState != ERROR_FILE_NOT_FOUND)) {
    Report("registry: hive folder refused, changes kept: " + folder + ": " + reason);
    return folderState;
  }
  HiveLock hiveLock;
  std::vector<unsigned char> image;
  // Null while the file holds what this process last read or wrote: the tree
  // is then the merged one already.
  std::shared_ptr<Key> disk = std::make_shared<Key>();
  if (onDisk) {
    const DWORD error = hiveLock.Acquire(lockPath, &reason);
    if (error != ERROR_SUCCESS) {
      Report("registry: cannot flush hive file " + path + ", changes kept: " + reason);
      return error;
    }
    if (!ReadHive(path, &known, &image, &disk, &reason)) {
      Report("registry: hive file refused and left in place, changes kept: " + path + ": " + reason);
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  ChangeNumber written = 0;
  std::vector<unsigned char> bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation_ != generation) return ERROR_SUCCESS;
    Hive& hive = hives_[root];
    if (disk) MergeLocked(hive, *disk, std::move(image), path);
    // Changes made while a missing folder was looked at are written by the next flush.
    if (!hive.dirty || !onDisk) return ERROR_SUCCESS;
    // Serialised first: a failure there leaves the hive marked as changed.
    bytes = SerializeHive(*hive.tree);
    hive.dirty = false;
    written = changes_;
  }
  int errnum = 0;
  const bool ok = WriteHiveFile(path, bytes, &errnum);
  hiveLock.Release();
  const HiveWrittenHook hook = writtenHook_.load();
  if (ok && hook) hook();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ok) Report("registry: cannot write hive file " + path + ": " + std::strerror(errnum));
  if (generation_ != generation) return ok ? ERROR_SUCCESS : Win32ErrorFromErrno(errnum);
  Hive& hive = hives_[root];
  if (!ok) {
    hive.dirty = true;
    return Win32ErrorFromErrno(errnum);
  }
  ForgetChanges(*hive.tree, written);
  hive.image = std::move(bytes);
  return ERROR_SUCCESS;
}

void Store::MergeLocked(Hive& hive, Key& disk, std::vector<unsigned char> image, const std::string& path) {
  std::vector<std::string> keptKeys;
  ApplyChanges(*hive.tree, disk, &keptKeys);
  for (const std::string& key : keptKeys)
    Report("registry: deleted key kept in " + path + ", another process added subkeys under it: " + key);
  AdoptMerged(*hive.tree, disk);
  hive.image = std::move(image);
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

void Store::HoldBackgroundWrites(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdWrites_ = hold;
  wake_.notify_one();
}

std::string Store::FolderLocked() const { return testFolder_.empty() ? EnvFolder() : testFolder_; }

std::string Store::HivePathLocked(int root) const {
  return FolderLocked() + "/" + kRootFileNames[root] + ".hive";
}

std::string Store::LockPathLocked(int root) const {
  return FolderLocked() + "/" + kRootFileNames[root] + ".lock";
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

void Store::SetHiveWrittenHook(HiveWrittenHook hook) { writtenHook_ = hook; }

void Store::SetSink(DiagnosticSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  sink_ = sink;
}

}  // namespace registry
}  // namespace zulplatform
