// The folder that holds the hive files must be the user's own: a folder, not
// a symbolic link to one, owned by the user and not writable by group or
// others. A missing folder is made with mode 0700 (and so are its missing
// parents); an existing one is used as it is when it passes the checks, and
// refused otherwise, never changed.
#pragma once

#include <string>

#include "win32/types.h"

namespace zulplatform {
namespace registry {

// ERROR_SUCCESS when folder is fit to hold hives (made first when missing and
// create is set); ERROR_FILE_NOT_FOUND when it is missing and create is not
// set; otherwise the Win32 error of the refusal or failure, with the reason in
// *reason.
DWORD CheckHiveFolder(const std::string& folder, bool create, std::string* reason);

}  // namespace registry
}  // namespace zulplatform
