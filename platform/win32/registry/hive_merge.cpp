/*
 * Carries recorded changes from one key tree to another in three separate steps. ApplyChanges
 * replays them on the tree read from disk, AdoptMerged takes the result back into the live tree,
 * and ForgetChanges clears the records that have been written. All three recurse over the keys and
 * match them by name. A change number of 0 means unchanged, and higher numbers than the written
 * one stay pending.
 */
#include "hive_merge.h"

#include <iterator>
#include <map>
#include <memory>

namespace zulplatform {
namespace registry {
namespace {

std::string Join(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "\\" + name;
}

// The disk key that stands for one of this process's keys. It is looked up
// when made and created, with its missing parents, only when a change needs it.
class DiskKey {
 public:
  explicit DiskKey(Key& root) : key_(&root) {}
  // Under a parent that is missing on disk the child is missing too, so nothing is searched. Only
  // pointers to the parent and the name are kept; both must outlive this object, as they do in
  // Apply's recursion.
  DiskKey(DiskKey& parent, const std::string& name)
      : parent_(&parent), name_(&name), key_(parent.key_ ? parent.key_->FindSubkey(name).get() : nullptr) {}

  Key* Find() const { return key_; }

  Key& Get() {
    if (!key_) {
      // Making the parent first recurses up to the root, whose key_ is set from the start.
      Key& parent = parent_->Get();
      const std::shared_ptr<Key> found = parent.FindSubkey(*name_);
      key_ = found ? found.get() : parent.AddSubkey(*name_).get();
    }
    return *key_;
  }

  std::string Path() const { return parent_ ? Join(parent_->Path(), *name_) : std::string(); }

 private:
  DiskKey* parent_ = nullptr;
  const std::string* name_ = nullptr;
  Key* key_;
};

// Deletes the subkey name of parent that record stands for, after the
// deletions recorded below record.
void DeleteOnDisk(const Key& record, Key& parent, const std::string& name, const std::string& path,
                  std::vector<std::string>* keptKeys) {
  const std::shared_ptr<Key> found = parent.FindSubkey(name);
  if (!found) return;
  for (const auto& entry : record.pending.deletedSubkeys)
    DeleteOnDisk(*entry.second.key, *found, entry.first, Join(path, entry.first), keptKeys);
  // Example: this process deleted A\B and then A, while another one added A\C. B goes in the loop
  // above, but C keeps A, and the path of A is reported.
  if (!found->subkeys.empty()) {
    keptKeys->push_back(path);
    return;
  }
  parent.RemoveSubkey(found.get());
}

void Apply(const Key& mine, DiskKey& disk, std::vector<std::string>* keptKeys) {
  // Makes a new key even when it holds no values or subkeys that would call for it later.
  if (mine.pending.created) disk.Get();
  if (Key* existing = disk.Find()) {
    // Deletions come before the sets and the subkeys below, so a key or value deleted and then
    // made again under the same name loses its old content but ends up present. It also means that
    // no child DiskKey yet points at a key removed here.
    for (const auto& entry : mine.pending.deletedSubkeys)
      DeleteOnDisk(*entry.second.key, *existing, entry.first, Join(disk.Path(), entry.first), keptKeys);
    for (const auto& entry : mine.pending.deletedValues) existing->RemoveValue(entry.first);
  }
  for (const Value& value : mine.values)
    if (value.changed) disk.Get().SetValue(value.name, value.type, value.data, 0);
  for (const auto& subkey : mine.subkeys) {
    DiskKey child(disk, subkey->name);
    Apply(*subkey, child, keptKeys);
  }
}

void MarkDeleted(Key& key) {
  key.deleted = true;
  for (const auto& subkey : key.subkeys) MarkDeleted(*subkey);
}

template <typename Map, typename Predicate>
void EraseIf(Map& map, Predicate predicate) {
  for (auto it = map.begin(); it != map.end();) it = predicate(it->second) ? map.erase(it) : std::next(it);
}

}  // namespace

void ApplyChanges(const Key& mine, Key& disk, std::vector<std::string>* keptKeys) {
  DiskKey root(disk);
  Apply(mine, root, keptKeys);
}

void AdoptMerged(Key& mine, Key& merged) {
  // Collected before mine.values is replaced, because the merged values come from disk and their
  // change numbers have to be taken over from here.
  std::map<std::string, ChangeNumber, NameLess> changed;
  for (const Value& value : mine.values)
    if (value.changed) changed.emplace(value.name, value.changed);
  for (Value& value : merged.values) {
    const auto found = changed.find(value.name);
    value.changed = found == changed.end() ? 0 : found->second;
  }
  mine.values = std::move(merged.values);

  std::vector<std::shared_ptr<Key>> subkeys;
  subkeys.reserve(merged.subkeys.size());
  for (const auto& subkey : merged.subkeys) {
    const std::shared_ptr<Key> own = mine.FindSubkey(subkey->name);
    if (own) AdoptMerged(*own, *subkey);
    subkeys.push_back(own ? own : subkey);
  }
  // Has to run while mine still lists its old subkeys. The mark goes down the whole subtree, as
  // shared pointers held elsewhere can keep these objects alive after they leave the tree.
  for (const auto& own : mine.subkeys)
    if (!merged.FindSubkey(own->name)) MarkDeleted(*own);
  mine.ReplaceSubkeys(std::move(subkeys));
}

void ForgetChanges(Key& mine, ChangeNumber upTo) {
  // With upTo 7, a change numbered 5 is cleared and one numbered 9, made after the written state,
  // waits for the next flush.
  if (mine.pending.created <= upTo) mine.pending.created = 0;
  for (Value& value : mine.values)
    if (value.changed <= upTo) value.changed = 0;
  EraseIf(mine.pending.deletedValues, [upTo](ChangeNumber change) { return change <= upTo; });
  EraseIf(mine.pending.deletedSubkeys, [upTo](const DeletedKey& deleted) { return deleted.changed <= upTo; });
  // A deletion made again since keeps its record, but what was deleted below
  // it before the write is on disk already and must not be applied again.
  for (const auto& entry : mine.pending.deletedSubkeys) ForgetChanges(*entry.second.key, upTo);
  for (const auto& subkey : mine.subkeys) ForgetChanges(*subkey, upTo);
}

}  // namespace registry
}  // namespace zulplatform
