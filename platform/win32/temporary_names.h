// The names of the temporary files that a file replacement may leave beside
// the file it replaces: making a fresh one, and telling one (and its writer's
// process id) from any other name in the folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace zulplatform {

// path + ".tmp." + this process's id + "." + 16 random hex digits.
std::string NewTemporaryName(const std::string& path);

// Whether entry, a name in the folder of the file named base, is a temporary
// of that file: base + ".tmp" ["."] digits ["." hex digits]. *pid receives the
// digits, the id of the process that wrote it.
bool IsTemporaryNameOf(const std::string& base, const std::string& entry, pid_t* pid);

}  // namespace zulplatform
