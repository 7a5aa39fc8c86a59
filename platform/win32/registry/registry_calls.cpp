// The Reg* calls over the store. Each one takes the store's mutex for its
// whole run and reports through its result, as Win32 does (the thread's last
// error is not touched).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "registry_store.h"
#include "registry_text.h"

namespace zulplatform {
namespace registry {
namespace {

// Atomic because it is read and set without the store's mutex.
std::atomic<bool> gDeleteKeyExAvailable{true};

// The types whose data the A calls convert; data of other types passes through as raw bytes.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The levels of a subkey path; false for an empty level or a name too long.
bool SplitPath(const char* path, std::vector<std::string>* levels) {
  // No path means no levels, so the walk ends at the starting key itself.
  if (!path || !*path) return true;
  std::string rest(path);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rest.find('\\', start);
    std::string level = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "a\b" gives two levels; "a\", "\a" and "a\\b" each have an empty level and are refused.
    // Levels already pushed stay in *levels, which the caller drops on failure.
    if (level.empty() || NameChars(level) > kMaxKeyNameChars) return false;
    levels->push_back(std::move(level));
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Where a walk ended: depth counts levels from the root, and created tells whether at least one
// level was made on the way.
struct Walk {
  std::shared_ptr<Key> key;
  std::size_t depth = 0;
  bool created = false;
};

// Walks path from a resolved key. With creator set, missing levels are
// created and recorded as changes of the store.
DWORD WalkPath(const ResolvedKey& from, const char* path, Store* creator, Walk* walk) {
  std::vector<std::string> levels;
  if (!SplitPath(path, &levels)) return ERROR_INVALID_PARAMETER;
  // Checked before the first level is touched, so a path that is too deep never leaves part of
  // itself created. For a plain open such a key cannot exist, hence the different error.
  if (from.depth + levels.size() > kMaxKeyDepth) return creator ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
  std::shared_ptr<Key> key = from.owner;
  ChangeNumber change = 0;
  for (const std::string& level : levels) {
    std::shared_ptr<Key> found = key->FindSubkey(level);
    if (!found) {
      if (!creator) return ERROR_FILE_NOT_FOUND;
      // The change number is taken at the first missing level and shared by the levels made after
      // it. Creating a path that already exists therefore records no change.
      if (!change) change = creator->Changed(from.root);
      found = key->CreateSubkey(level, change);
      walk->created = true;
    }
    key = std::move(found);
  }
  walk->key = std::move(key);
  walk->depth = from.depth + levels.size();
  return ERROR_SUCCESS;
}

// The bytes a caller of the A or the W form sees of a value.
std::vector<unsigned char> VisibleData(const Value& value, bool narrow) {
  // Strings are stored in the form the W calls use, so only the A calls convert them, and sizes
  // reported to an A caller are those of the converted bytes.
  return narrow && IsStringType(value.type) ? NarrowFromStored(value.data) : value.data;
}

// Hands out data as RegQueryValueEx does.
DWORD HandOut(const std::vector<unsigned char>& bytes, LPBYTE data, LPDWORD dataSize) {
  const auto size = static_cast<DWORD>(bytes.size());
  // Without a buffer this is a size query, and it succeeds even when dataSize is null too.
  if (!data) {
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
  }
  if (!dataSize) return ERROR_INVALID_PARAMETER;
  // For 10 bytes and a buffer of 4, *dataSize becomes 10 and no data is copied, so the caller can
  // retry with enough room.
  if (*dataSize < size) {
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(data, bytes.data(), size);
  *dataSize = size;
  return ERROR_SUCCESS;
}

// Copies a name as the enumerations do: *size in characters, with room for
// the terminator.
DWORD HandOutName(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  // A name of 5 characters needs *size to be at least 6 and comes back with *size 5. When the room
  // is short, *size is left as it was, unlike in HandOut.
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Common to the A and W queries, which differ only in how the name arrives and in narrow. The
// value pointer leads into the store's tree, so the copying is done under the lock as well.
DWORD QueryValue(HKEY key, const std::string& name, LPDWORD type, LPBYTE data, LPDWORD dataSize, bool narrow) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  ResolvedKey resolved;
  const DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return error;
  const Value* value = resolved.key->FindValue(name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  // Set before the data is handed out, so the type is known even when the result is
  // ERROR_MORE_DATA.
  if (type) *type = value->type;
  return HandOut(VisibleData(*value, narrow), data, dataSize);
}

DWORD SetValue(HKEY key, const std::string& name, DWORD type, std::vector<unsigned char> bytes) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  // Comes before the handle is looked at: while access is denied, a bad handle gets
  // ERROR_ACCESS_DENIED too.
  if (store.denyAccess()) return ERROR_ACCESS_DENIED;
  ResolvedKey resolved;
  const DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return error;
  // Both limits are checked before Changed is called, so a refused value leaves no recorded
  // change.
  if (NameChars(name) > kMaxValueNameChars || bytes.size() > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  resolved.key->SetValue(name, type, std::move(bytes), store.Changed(resolved.root));
  return ERROR_SUCCESS;
}

DWORD OpenOrCreate(HKEY key, LPCSTR subKey, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Creating needs a path, though an empty one is accepted and opens the key itself. Opening takes
  // null for that as well.
  if (create && !subKey) return ERROR_INVALID_PARAMETER;
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  // Refuses plain opens too, not only creation.
  if (store.denyAccess()) return ERROR_ACCESS_DENIED;
  ResolvedKey resolved;
  DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return error;
  Walk walk;
  error = WalkPath(resolved, subKey, create ? &store : nullptr, &walk);
  if (error != ERROR_SUCCESS) return error;
  // Creating "a\b" where only "a" exists reports a new key. Neither this nor the handle is set
  // when the walk failed.
  if (disposition) *disposition = walk.created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = store.NewHandle(walk.key, resolved.root, walk.depth);
  return ERROR_SUCCESS;
}

}  // namespace

// Null stands for a system that lacks the function, so callers have to test the result before
// calling through it.
DeleteKeyExFunction LookUpDeleteKeyEx() { return gDeleteKeyExAvailable ? &RegDeleteKeyExA : nullptr; }

void SetDeleteKeyExAvailableForTests(bool available) { gDeleteKeyExAvailable = available; }

}  // namespace registry
}  // namespace zulplatform

using zulplatform::registry::ResolvedKey;
using zulplatform::registry::Store;

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  return static_cast<LSTATUS>(zulplatform::registry::OpenOrCreate(key, subKey, false, result, nullptr));
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD disposition) {
  return static_cast<LSTATUS>(zulplatform::registry::OpenOrCreate(key, subKey, true, result, disposition));
}

LSTATUS RegCloseKey(HKEY key) {
  // The predefined roots are not handles of the store: closing one succeeds, changes nothing and
  // leaves it usable.
  if (zulplatform::registry::RootIndex(key) >= 0) return ERROR_SUCCESS;
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  return store.CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Splits off the last level, walks to its parent without creating anything, and deletes the one
// key there. An empty path is refused, so a key cannot be deleted through its own handle alone.
LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM, DWORD) {
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  if (store.denyAccess()) return ERROR_ACCESS_DENIED;
  ResolvedKey resolved;
  DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
  std::string path(subKey);
  const std::size_t slash = path.rfind('\\');
  zulplatform::registry::Walk parent;
  if (slash == std::string::npos) {
    parent.key = resolved.owner;
  } else {
    // For "a\b\c" this walks "a\b" and leaves "c" as the name to delete.
    error = zulplatform::registry::WalkPath(resolved, path.substr(0, slash).c_str(), nullptr, &parent);
    if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
    path = path.substr(slash + 1);
  }
  const std::shared_ptr<zulplatform::registry::Key> found = parent.key->FindSubkey(path);
  if (!found) return ERROR_FILE_NOT_FOUND;
  // A key with subkeys is never deleted as a tree; callers have to remove the subkeys first.
  if (!found->subkeys.empty()) return ERROR_ACCESS_DENIED;
  // The number is taken only now, after every check has passed, so a failed call adds nothing for
  // a flush to write.
  parent.key->DeleteSubkey(found, store.Changed(resolved.root));
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyExA(key, subKey, 0, 0); }

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  if (store.denyAccess()) return ERROR_ACCESS_DENIED;
  ResolvedKey resolved;
  const DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
  // Null and the empty string both name the key's default value, as in the query and set calls.
  const std::string name = valueName ? valueName : "";
  // Looked up first so that a missing value is reported instead of being recorded as a deletion.
  if (!resolved.key->FindValue(name)) return ERROR_FILE_NOT_FOUND;
  resolved.key->DeleteValue(name, store.Changed(resolved.root));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return static_cast<LSTATUS>(
      zulplatform::registry::QueryValue(key, valueName ? valueName : "", type, data, dataSize, true));
}

// Hands out the stored bytes unconverted, whatever their type.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return static_cast<LSTATUS>(zulplatform::registry::QueryValue(
      key, zulplatform::registry::NarrowName(valueName), type, data, dataSize, false));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  // Null data is fine with size 0 and stores an empty value; with another size there would be
  // nothing to read.
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  // Converted before the store's lock is taken, and the size limit in SetValue then applies to the
  // converted bytes.
  std::vector<unsigned char> bytes =
      zulplatform::registry::IsStringType(type) ? zulplatform::registry::StoredFromNarrow(data, dataSize)
                                                : std::vector<unsigned char>(data, data + dataSize);
  return static_cast<LSTATUS>(
      zulplatform::registry::SetValue(key, valueName ? valueName : "", type, std::move(bytes)));
}

// The bytes are stored as given, since string data is already in the stored form.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(zulplatform::registry::SetValue(
      key, zulplatform::registry::NarrowName(valueName), type, std::vector<unsigned char>(data, data + dataSize)));
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, LPFILETIME lastWriteTime) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  ResolvedKey resolved;
  const DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
  const auto& subkeys = resolved.key->subkeys;
  // The index counts in the key's present order and nothing is remembered between calls, so keys
  // added or removed during an enumeration can shift what an index means.
  if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const DWORD result = zulplatform::registry::HandOutName(subkeys[index]->name, name, nameSize);
  if (result != ERROR_SUCCESS) return static_cast<LSTATUS>(result);
  // Keys have no class here: the caller gets an empty string, ended only if the buffer has room
  // for a character, and length 0.
  if (keyClass && classSize && *classSize) *keyClass = '\0';
  if (classSize) *classSize = 0;
  // No write times are kept, so the time is always zero.
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  ResolvedKey resolved;
  const DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
  const auto& values = resolved.key->values;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const zulplatform::registry::Value& value = values[index];
  // The name goes out first. When its buffer is too small, the type and the data are left
  // untouched; when only the data buffer is too small, name and type have already been written.
  const DWORD result = zulplatform::registry::HandOutName(value.name, valueName, valueNameSize);
  if (result != ERROR_SUCCESS) return static_cast<LSTATUS>(result);
  if (type) *type = value.type;
  // The caller wants no data. With dataSize alone, HandOut below still reports the size.
  if (!data && !dataSize) return ERROR_SUCCESS;
  return static_cast<LSTATUS>(
      zulplatform::registry::HandOut(zulplatform::registry::VisibleData(value, true), data, dataSize));
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                         LPFILETIME lastWriteTime) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> lock(store.mutex());
  ResolvedKey resolved;
  const DWORD error = store.Resolve(key, &resolved);
  if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
  const zulplatform::registry::Key& k = *resolved.key;
  // These stay 0 for a key without subkeys or values. Name lengths leave out the terminator, so a
  // buffer for the enumerations needs one more character.
  DWORD longestKey = 0, longestName = 0, largestValue = 0;
  for (const auto& subkey : k.subkeys) longestKey = std::max<DWORD>(longestKey, static_cast<DWORD>(subkey->name.size()));
  for (const auto& value : k.values) {
    longestName = std::max<DWORD>(longestName, static_cast<DWORD>(value.name.size()));
    // Measures the stored bytes, not the converted ones that an A query hands out.
    largestValue = std::max<DWORD>(largestValue, static_cast<DWORD>(value.data.size()));
  }
  if (keyClass && classSize && *classSize) *keyClass = '\0';
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
  if (maxSubKeyLength) *maxSubKeyLength = longestKey;
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(k.values.size());
  if (maxValueNameLength) *maxValueNameLength = longestName;
  if (maxValueLength) *maxValueLength = largestValue;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key) {
  Store& store = Store::Instance();
  int root = 0;
  {
    // The lock covers only the lookup, and its block ends before Flush is called. The root's index
    // is copied out because a flush covers the whole root, not just the given key.
    std::lock_guard<std::mutex> lock(store.mutex());
    ResolvedKey resolved;
    const DWORD error = store.Resolve(key, &resolved);
    if (error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
    root = resolved.root;
  }
  return static_cast<LSTATUS>(store.Flush(root));
}
