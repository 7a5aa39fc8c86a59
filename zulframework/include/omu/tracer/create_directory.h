// omu::filesystem::CreateDirectoryRecursively: makes a folder and its missing
// parents.
//
// 0 when the path already is a folder (not a link), 1 when it was made (or
// appeared meanwhile); 0x80010109 when the path exists but is something else;
// otherwise the mapped system error of the attribute query or of the
// creation. A parent is the path up to its last '/' or '\'.
#pragma once

#include "omu/types.h"

namespace omu {
namespace filesystem {

// REQUIRES: path not null.
result_t CreateDirectoryRecursively(const char16_t* path);

}  // namespace filesystem
}  // namespace omu
