// A flush merges this process's recorded changes (registry_tree.h) with the
// hive as other processes left it on disk, so that no process writes back an
// old copy of what another one flushed.
//
// The merged tree is the hive read from disk, with this process's changes
// applied in this order for every key: its deleted subkeys, its deleted
// values, its set values, then its subkeys in turn. A key that this process
// created, or under which it set a value or created a key, is made on disk
// (with the path to it) when it is missing there; a deleted key goes from the
// disk only when it has no subkeys left there after the deletions this
// process made below it (subkeys that another process added keep it, as
// Win32 keeps a key with subkeys). Whatever this process did not change is
// taken from the disk as it is.
#pragma once

#include <string>
#include <vector>

#include "registry_tree.h"

namespace zulplatform {
namespace registry {

// Applies the changes recorded in mine (this process's tree of a root) onto
// disk (the same root read from its hive file). The paths of deleted keys that
// stay because of subkeys another process added go to *keptKeys.
void ApplyChanges(const Key& mine, Key& disk, std::vector<std::string>* keptKeys);

// Makes mine hold what merged holds, in merged's order. Keys of mine that
// merged still has stay the same objects (open handles keep working) with
// their recorded changes; keys that merged lacks are marked deleted. merged is
// consumed: its keys that mine lacked become mine's.
void AdoptMerged(Key& mine, Key& merged);

// Forgets the changes of mine recorded up to upTo, which the hive file holds now.
void ForgetChanges(Key& mine, ChangeNumber upTo);

}  // namespace registry
}  // namespace zulplatform
