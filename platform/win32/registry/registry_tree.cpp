#include "registry_tree.h"

#include <algorithm>

namespace zulplatform {
namespace registry {
namespace {

// Bytes from 0x80 up pass unchanged, so non-ASCII letters compare with case.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Folds a later deletion of a key of the same name into the earlier record:
// the earlier key was the one on disk, and what the later one deleted below
// it must go from the disk too.
void MergeDeletion(DeletedKey& earlier, const Key& later, ChangeNumber change) {
  earlier.changed = change;
  auto& records = earlier.key->pending.deletedSubkeys;
  for (const auto& entry : later.pending.deletedSubkeys) {
    const auto found = records.find(entry.first);
    if (found == records.end()) {
      records.emplace(entry.first, entry.second);
    } else {
      MergeDeletion(found->second, *entry.second.key, std::max(found->second.changed, entry.second.changed));
    }
  }
}

}  // namespace

bool NameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return Fold(static_cast<unsigned char>(x)) < Fold(static_cast<unsigned char>(y));
  });
}

bool NamesEqual(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Fold(static_cast<unsigned char>(x)) == Fold(static_cast<unsigned char>(y));
         });
}

// Two-byte C3 A9 counts as one character.
std::size_t NameChars(const std::string& name) {
  return static_cast<std::size_t>(std::count_if(
      name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The pointer goes into the values vector, so adding or erasing values can invalidate it.
Value* Key::FindValue(const std::string& valueName) {
  for (Value& value : values)
    if (NamesEqual(value.name, valueName)) return &value;
  return nullptr;
}

std::shared_ptr<Key> Key::FindSubkey(const std::string& subkeyName) const {
  const auto found = byName_.find(subkeyName);
  return found == byName_.end() ? nullptr : found->second;
}

std::shared_ptr<Key> Key::AddSubkey(const std::string& subkeyName) {
  auto child = std::make_shared<Key>();
  child->name = subkeyName;
  AdoptSubkey(child);
  return child;
}

void Key::AdoptSubkey(std::shared_ptr<Key> subkey) {
  // Must come before the move below, which empties subkey.
  byName_.emplace(subkey->name, subkey);
  subkeys.push_back(std::move(subkey));
}

// The key must be a child of this one. Its deleted flag is left alone; Resolve tests that flag to
// refuse handles still open on the key.
void Key::RemoveSubkey(const Key* subkey) {
  byName_.erase(subkey->name);
  subkeys.erase(std::find_if(subkeys.begin(), subkeys.end(),
                             [subkey](const std::shared_ptr<Key>& k) { return k.get() == subkey; }));
}

void Key::ReplaceSubkeys(std::vector<std::shared_ptr<Key>> replacement) {
  subkeys = std::move(replacement);
  byName_.clear();
  for (const auto& subkey : subkeys) byName_.emplace(subkey->name, subkey);
}

void Key::SetValue(const std::string& valueName, DWORD type, std::vector<unsigned char> data, ChangeNumber change) {
  Value* value = FindValue(valueName);
  if (!value) {
    values.push_back(Value{valueName, type, {}, 0});
    value = &values.back();
  }
  value->type = type;
  value->data = std::move(data);
  value->changed = change;
}

bool Key::RemoveValue(const std::string& valueName) {
  const auto found = std::find_if(values.begin(), values.end(),
                                  [&valueName](const Value& value) { return NamesEqual(value.name, valueName); });
  if (found == values.end()) return false;
  values.erase(found);
  return true;
}

bool Key::DeleteValue(const std::string& valueName, ChangeNumber change) {
  if (!RemoveValue(valueName)) return false;
  pending.deletedValues[valueName] = change;
  return true;
}

std::shared_ptr<Key> Key::CreateSubkey(const std::string& subkeyName, ChangeNumber change) {
  std::shared_ptr<Key> child = AddSubkey(subkeyName);
  child->pending.created = change;
  return child;
}

void Key::DeleteSubkey(const std::shared_ptr<Key>& subkey, ChangeNumber change) {
  subkey->deleted = true;
  RemoveSubkey(subkey.get());
  const auto earlier = pending.deletedSubkeys.find(subkey->name);
  if (earlier == pending.deletedSubkeys.end()) {
    pending.deletedSubkeys.emplace(subkey->name, DeletedKey{subkey, change});
  } else {
    MergeDeletion(earlier->second, *subkey, change);
  }
}

}  // namespace registry
}  // namespace zulplatform
