// zulplatform::FileReplacement: the one way a file that holds data (a
// document, a hive) is replaced, so that its name holds either the old
// content or the whole new one, whatever fails and whenever the writer dies.
//
// Begin makes the file of the new content in the folder of path, where nobody
// can have prepared it: an unnamed file (O_TMPFILE) where the file system has
// them, else a new file under a name nobody can guess, path + ".tmp." + the
// process id + "." + 16 random hex digits, created exclusively and without
// following a link. It has the mode of the regular file at path, or
// newFileMode less the umask when there is none, and is never more open than
// that while it has a name. The caller writes the content
// through fd(); Commit flushes it to disk, renames it over path (a symbolic
// link at path is replaced, never followed) and flushes the folder. Until
// Commit succeeds path is untouched; the object's end removes a temporary file
// that was not committed and closes the descriptor unless it was released.
//
// Temporary files of path whose writer process has ended are removed by Begin
// and by RemoveAbandonedTemporaries: exactly the names above, and the names
// earlier versions used (path + ".tmp." + pid, path + ".tmp" + pid + "." +
// decimal digits); any other name is left alone, and so is a file whose
// process is still running (or is this one).
//
// Errors are errno values, 0 for success. One object per replacement; not
// thread-safe, but replacements of one path by several threads or processes
// do not disturb each other (the last rename wins).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zulplatform {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts the replacement of path (abandoning one begun before). access is
  // O_WRONLY or O_RDWR, the access of fd(). A folder at path gives EISDIR.
  int Begin(const std::string& path, mode_t newFileMode, int access);
  // The descriptor of the new content, -1 before Begin or after a failure.
  int fd() const noexcept { return m_fd; }
  // Flushes the new content and renames it over path. On failure path is
  // untouched and the temporary file is gone. REQUIRES: Begin succeeded.
  int Commit();
  // After Commit: hands the descriptor (now of the file at path, which the
  // system knows by that name) over to the caller, who closes it.
  int ReleaseDescriptor() noexcept;

 private:
  void Abandon() noexcept;

  std::string m_path;
  std::string m_temporary;  // the temporary's name while it has one
  int m_access = 0;
  int m_fd = -1;
};

// Replaces the content of path by size bytes of data through a FileReplacement.
int ReplaceFileContent(const std::string& path, const void* data, std::size_t size, mode_t newFileMode);

// Removes the temporary files of path left by writers that have ended.
void RemoveAbandonedTemporaries(const std::string& path);

// The folder part of path: what comes before its last "/" ("/" for a file in
// the root), or "." when there is none.
std::string FolderOfPath(const std::string& path);

// Tests only: false makes Begin use named temporaries as where the file
// system has no unnamed ones; true (the default) allows unnamed ones again.
void UseUnnamedTemporariesForTests(bool use);

}  // namespace zulplatform
