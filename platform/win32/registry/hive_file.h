// Reading and atomically replacing hive files.
#pragma once

#include <string>
#include <vector>

namespace zulplatform {
namespace registry {

enum class HiveLoad { kMissing, kLoaded, kRefused };

// Reads the hive file at path into *image (ParseHive makes the tree of it).
// kMissing when there is no file (an empty tree is then the caller's);
// kRefused with the reason when the file cannot be read, is no regular file
// (a pipe there is not waited on) or is too large for a hive. Temporary files
// of path left by ended processes are removed first
// (zulplatform::RemoveAbandonedTemporaries).
HiveLoad ReadHiveFile(const std::string& path, std::vector<unsigned char>* image, std::string* reason);

// Replaces the file at path with bytes through zulplatform::ReplaceFileContent
// (win32/file_replacement.h): a private temporary file in the same folder,
// flushed to disk and renamed over path; a new hive gets the mode 0600, a
// replaced one keeps its mode. The folder is created when missing (0700). On
// failure the old file stays whole and *errnum holds the cause.
bool WriteHiveFile(const std::string& path, const std::vector<unsigned char>& bytes, int* errnum);

}  // namespace registry
}  // namespace zulplatform
