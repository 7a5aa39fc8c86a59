// The in-memory tree of one root key: keys with case-insensitively named
// subkeys and values. Shared by the store, the hive format and the calls.
#pragma once

#include <cstddef>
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

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<unsigned char> data;
};

// Subkeys and values keep their creation order: callers enumerate children by
// index and expect the order in which they were made.
struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<std::shared_ptr<Key>> subkeys;
  bool deleted = false;

  Value* FindValue(const std::string& valueName);
  // The subkey of that name (compared without case), or null.
  std::shared_ptr<Key> FindSubkey(const std::string& subkeyName) const;
  // Adds a new, empty subkey. REQUIRES: no subkey of that name.
  std::shared_ptr<Key> AddSubkey(const std::string& subkeyName);
  // Adds subkey, named by its name. REQUIRES: no subkey of that name.
  void AdoptSubkey(std::shared_ptr<Key> subkey);
  void RemoveSubkey(const Key* subkey);

 private:
  std::map<std::string, std::shared_ptr<Key>, NameLess> byName_;
};

}  // namespace registry
}  // namespace zulplatform
