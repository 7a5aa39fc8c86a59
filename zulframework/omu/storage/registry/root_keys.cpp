/*
 * Turns the root-key name at the front of a storage path into its predefined registry key, and a
 * view number into the access flags for registry calls. Matching runs over a fixed table that
 * lists each root under a short and a long name.
 */
#include "root_keys.h"

#include <strings.h>

#include <cstring>

namespace services {
namespace registry_storage {
namespace {

struct RootKeyName {
  const char* name;
  HKEY key;
};

const RootKeyName kRootKeys[] = {
    {"hklm", HKEY_LOCAL_MACHINE},   {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"hkcu", HKEY_CURRENT_USER},    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"hkcr", HKEY_CLASSES_ROOT},    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"hku", HKEY_USERS},            {"HKEY_USERS", HKEY_USERS},
    {"hkpd", HKEY_PERFORMANCE_DATA}, {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"hkcc", HKEY_CURRENT_CONFIG},  {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"hkdd", HKEY_DYN_DATA},        {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

}  // namespace

bool MatchRootKey(const char* path, HKEY* root, const char** subkey) {
  if (*path == '\\') ++path;
  for (const RootKeyName& entry : kRootKeys) {
    const std::size_t length = std::strlen(entry.name);
    if (strncasecmp(path, entry.name, length) != 0) continue;
    // In bounds: the first length characters matched, so path has not ended before this position.
    // Requiring an end or a backslash keeps "hklmx" from matching "hklm"; "\HKLM\Software" gives
    // the subkey "Software".
    const char next = path[length];
    if (next != '\0' && next != '\\') continue;
    *root = entry.key;
    *subkey = path + length + (next == '\\' ? 1 : 0);
    return true;
  }
  // *root and *subkey are left unset.
  return false;
}

REGSAM ViewFlag(omu::uint8 view) {
  switch (view) {
    case 1: return KEY_WOW64_64KEY;
    case 2: return KEY_WOW64_32KEY;
    default: return 0;
  }
}

// KEY_ALL_ACCESS includes neither view bit, so the OR adds exactly the chosen one.
REGSAM AccessRights(omu::uint8 view) { return KEY_ALL_ACCESS | ViewFlag(view); }

}  // namespace registry_storage
}  // namespace services
