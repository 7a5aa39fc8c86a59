// The root-key names a registry storage path may begin with, and the access
// rights and view flags of the storage's registry calls.
#pragma once

#include "omu/types.h"
#include "win32/registry.h"

namespace services {
namespace registry_storage {

// Matches the root-key name at the start of path (after one optional leading
// backslash), case-insensitively and only as a whole name: it must be followed
// by a backslash or the end. On a match *root is its key and *subkey the rest
// after one optional backslash. The table is searched in its order.
bool MatchRootKey(const char* path, HKEY* root, const char** subkey);

// 0x100 for view 1, 0x200 for view 2, 0 for any other view.
REGSAM ViewFlag(omu::uint8 view);

// All access rights with the view's flag.
REGSAM AccessRights(omu::uint8 view);

}  // namespace registry_storage
}  // namespace services
