// The process-wide registry: the trees of the predefined root keys, the open
// key handles, the hive files behind the trees and the writer that keeps the
// files up to date. One mutex guards the trees and handles; a second one
// orders the flushes, so that a newer snapshot is never overtaken by an older
// one. A flush holds the hive's lock among processes while it reads the hive
// file, merges this process's changes into it (hive_merge.h) and writes it
// back; the tree then holds the merged hive. The files are read and written
// without the first mutex, which guards only the merge.
//
// The store is never destroyed: the flushing thread and the exit handler may
// use it while the process ends.
//
// A child forked from a process with changes not yet written keeps the trees
// as they are but not those changes, which are the parent's to write: its
// first change or flush forgets them (and starts a writer thread of its own
// when it changes something), and its exit writes nothing it did not change.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "registry_tree.h"
#include "win32/registry.h"

namespace zulplatform {
namespace registry {

constexpr int kRootCount = 7;

// What an HKEY of an opened key points at.
struct KeyHandle {
  std::shared_ptr<Key> key;
  int root = 0;
  std::size_t depth = 0;
  std::uint64_t generation = 0;
};

// A key resolved from an HKEY, valid while the store's mutex is held.
struct ResolvedKey {
  Key* key = nullptr;
  std::shared_ptr<Key> owner;
  int root = 0;
  std::size_t depth = 0;
};

class Store {
 public:
  static Store& Instance();

  // REQUIRES for the members below up to the hooks: mutex() held.
  std::mutex& mutex() { return mutex_; }

  // The key of an HKEY: a predefined root (its tree loaded on first use) or a
  // live handle. ERROR_INVALID_HANDLE, ERROR_KEY_DELETED or
  // ERROR_REGISTRY_CORRUPT otherwise.
  DWORD Resolve(HKEY key, ResolvedKey* out);
  HKEY NewHandle(const std::shared_ptr<Key>& key, int root, std::size_t depth);
  // False when the HKEY is no handle of this store.
  bool CloseHandle(HKEY key);
  // Records a change of root's tree: its hive is written soon. The change's
  // number, for the tree's records of what this process changed.
  ChangeNumber Changed(int root);
  bool denyAccess() const { return denyAccess_; }

  // Without the mutex held.
  // Writes every hive with pending changes; refreshRoot's tree (when it is a
  // root) is merged with its hive file even without changes. ERROR_SUCCESS, or
  // the error of the first hive that failed.
  DWORD Flush(int refreshRoot);
  bool FlushAll() { return Flush(-1) == ERROR_SUCCESS; }
  // FlushAll in the process whose changes the trees record.
  void FlushAtExit();
  void UseFolder(const std::string& folder);
  void Reset();
  void DenyAccess(bool deny);
  void HoldBackgroundWrites(bool hold);
  std::string Folder();
  std::string HivePath(int root);
  void Report(const std::string& message);
  void SetSink(DiagnosticSink sink);
  void SetHiveWrittenHook(HiveWrittenHook hook);

 private:
  struct Hive {
    std::shared_ptr<Key> tree;
    // The file's bytes as this process last read or wrote them.
    std::vector<unsigned char> image;
    bool loaded = false;
    bool refused = false;
    DWORD refusal = ERROR_SUCCESS;
    bool dirty = false;
  };

  Store() = default;
  DWORD LoadRoot(int root);
  // REQUIRES: writeMutex_ held, mutex_ not held.
  DWORD FlushHive(int root, bool refresh);
  // Merges hive's tree with disk, the tree of its file's image as just read
  // (consumed). REQUIRES: mutex_ held.
  void MergeLocked(Hive& hive, Key& disk, std::vector<unsigned char> image, const std::string& path);
  std::string FolderLocked() const;
  std::string HivePathLocked(int root) const;
  std::string LockPathLocked(int root) const;
  void StartWriterLocked();
  // In a forked child: forgets the changes recorded by the parent.
  void AdoptForkLocked();
  void WriterLoop();
  void DropTreesLocked();

  std::mutex mutex_;
  std::mutex writeMutex_;
  std::condition_variable wake_;
  Hive hives_[kRootCount];
  std::unordered_set<KeyHandle*> handles_;
  std::uint64_t generation_ = 1;
  ChangeNumber changes_ = 0;
  std::string testFolder_;
  bool denyAccess_ = false;
  bool writerStarted_ = false;
  bool exitFlushRegistered_ = false;
  // The process whose changes the trees record (its writer thread runs), or 0.
  std::atomic<pid_t> owner_{0};
  bool pending_ = false;
  bool holdWrites_ = false;
  std::mutex sinkMutex_;
  DiagnosticSink sink_ = nullptr;
  std::atomic<HiveWrittenHook> writtenHook_{nullptr};
};

// The index of a predefined root key, or -1.
int RootIndex(HKEY key);

}  // namespace registry
}  // namespace zulplatform
