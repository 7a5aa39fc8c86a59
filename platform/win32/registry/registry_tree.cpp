/*
 * Keeps the subkeys of a key in two views: a vector in creation order for enumeration and a map
 * for lookup without case. AdoptSubkey and RemoveSubkey change both, and code that edits subkeys
 * directly would leave the map stale. Values have the vector only and are searched in turn.
 */
#include "registry_tree.h"

#include <algorithm>

namespace zulplatform {
namespace registry {
namespace {

// Bytes from 0x80 up pass unchanged, so non-ASCII letters compare with case.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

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

}  // namespace registry
}  // namespace zulplatform
