// Reading and atomically replacing hive files.
#pragma once

#include <string>
#include <vector>

namespace zulplatform {
namespace registry {

enum class HiveLoad { kMissing, kLoaded, kRefused };

// Reads the hive file at path into *image (ParseHive makes the tree of it).
// kMissing when there is no file (an empty tree is then the caller's);
// kRefused with the reason when the file cannot be read or is too large for a
// hive. Temporary files of path left by ended processes are removed first.
HiveLoad ReadHiveFile(const std::string& path, std::vector<unsigned char>* image, std::string* reason);

// Replaces the file at path with bytes: a temporary file in the same folder
// (path + ".tmp." + the process id; the folder is created when missing, both
// private to the user), flushed to disk, renamed over path. On failure the old file stays whole and *errnum
// holds the cause.
bool WriteHiveFile(const std::string& path, const std::vector<unsigned char>& bytes, int* errnum);

}  // namespace registry
}  // namespace zulplatform
