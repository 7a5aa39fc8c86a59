// The names of the temporary files that a file replacement may leave beside
// the file it replaces: making a fresh one, and telling one (and its writer's
// process id) from any other name in the folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace zulplatform {

// path + ".tmp." + this process's id + "." + 16 random hex digits.
std::string NewTemporaryName(const std::string& path);

// Whether entry, a name in the folder of the file named base, is a name that
// a writer of that file makes, exactly: base + ".tmp." + pid + "." + 16
// lower-case hex digits, or one of the earlier forms base + ".tmp." + pid and
// base + ".tmp" + pid + "." + decimal digits, pid written without leading
// zeros. *pid receives the id of the process that wrote it. Any other name,
// such as base + ".tmp" + digits, is somebody's own file.
bool IsTemporaryNameOf(const std::string& base, const std::string& entry, pid_t* pid);

}  // namespace zulplatform
