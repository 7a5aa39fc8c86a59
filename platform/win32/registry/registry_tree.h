// The in-memory tree of one root key: keys with case-insensitively named
// subkeys and values. Shared by the store, the hive format and the calls.
//
// Every key also records the changes this process made to it since its hive
// was last written (Key::pending), each with the store's change number, so
// that a flush can apply them onto the hive as another process may have left
// it (hive_merge.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

namespace zulplatform {
namespace registry {

// Longest key name component and value name, in characters.
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;
// Deepest key below a root, and largest value.
constexpr std::size_t kMaxKeyDepth = 512;
constexpr std::size_t kMaxValueBytes = 16u << 20;

// Orders names as the registry compares them: ASCII letters without case.
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
bool NamesEqual(const std::string& a, const std::string& b);

// Characters of a UTF-8 name (bytes that do not continue a sequence).
std::size_t NameChars(const std::string& name);

// A change number of the store; 0 stands for "no change".
using ChangeNumber = std::uint64_t;

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<unsigned char> data;
  // When this process last set the value, if it has not been written since.
  ChangeNumber changed = 0;
};

struct Key;

// A subkey this process deleted: the deleted key itself, which keeps the
// deletions made below it before, and when it was deleted.
struct DeletedKey {
  std::shared_ptr<Key> key;
  ChangeNumber changed = 0;
};

// This process's changes to one key that its hive file does not hold yet.
struct PendingChanges {
  // When this process created the key.
  ChangeNumber created = 0;
  std::map<std::string, ChangeNumber, NameLess> deletedValues;
  std::map<std::string, DeletedKey, NameLess> deletedSubkeys;
};

// Subkeys and values keep their creation order: callers enumerate children by
// index and expect the order in which they were made.
struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<std::shared_ptr<Key>> subkeys;
  bool deleted = false;
  PendingChanges pending;

  Value* FindValue(const std::string& valueName);
  // The subkey of that name (compared without case), or null.
  std::shared_ptr<Key> FindSubkey(const std::string& subkeyName) const;
  // Adds a new, empty subkey. REQUIRES: no subkey of that name.
  std::shared_ptr<Key> AddSubkey(const std::string& subkeyName);
  // Adds subkey, named by its name. REQUIRES: no subkey of that name.
  void AdoptSubkey(std::shared_ptr<Key> subkey);
  void RemoveSubkey(const Key* subkey);
  // False when there is no such value.
  bool RemoveValue(const std::string& valueName);
  // Replaces the subkeys with these, in this order. REQUIRES: distinct names.
  void ReplaceSubkeys(std::vector<std::shared_ptr<Key>> replacement);

  // The changes of a caller, recorded with their change number.
  // Creates or replaces a value; a new value goes last.
  void SetValue(const std::string& valueName, DWORD type, std::vector<unsigned char> data, ChangeNumber change);
  // False when there is no such value.
  bool DeleteValue(const std::string& valueName, ChangeNumber change);
  // A new subkey, created by this process. REQUIRES: no subkey of that name.
  std::shared_ptr<Key> CreateSubkey(const std::string& subkeyName, ChangeNumber change);
  // Removes subkey, marks it deleted and records the deletion.
  // REQUIRES: subkey is a subkey of this key without subkeys of its own.
  void DeleteSubkey(const std::shared_ptr<Key>& subkey, ChangeNumber change);

 private:
  std::map<std::string, std::shared_ptr<Key>, NameLess> byName_;
};

}  // namespace registry
}  // namespace zulplatform
