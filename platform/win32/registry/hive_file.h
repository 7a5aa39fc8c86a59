// Reading and atomically replacing hive files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "registry_tree.h"

namespace zulplatform {
namespace registry {

enum class HiveLoad { kMissing, kLoaded, kRefused };

// Loads the hive file at path. kMissing when there is no file (an empty tree
// is then the caller's); kRefused with the reason when the file cannot be read
// or is not an acceptable hive image. Temporary files of path left by ended
// processes are removed first.
HiveLoad LoadHiveFile(const std::string& path, std::shared_ptr<Key>* root, std::string* reason);

// Replaces the file at path with bytes: a temporary file in the same folder
// (path + ".tmp." + the process id; the folder is created when missing, both
// private to the user), flushed to disk, renamed over path. On failure the old file stays whole and *errnum
// holds the cause.
bool WriteHiveFile(const std::string& path, const std::vector<unsigned char>& bytes, int* errnum);

}  // namespace registry
}  // namespace zulplatform
