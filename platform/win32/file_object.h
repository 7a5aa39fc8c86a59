// The HANDLE of an open file or of a folder search: a HandleObject around a
// file descriptor or a directory stream, which CloseHandle (or FindClose)
// closes.
#pragma once

#include <dirent.h>

#include <string>

#include "handle_object.h"

namespace zulplatform {

class FileObject final : public HandleObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  int fd() const { return fd_; }

  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
  void OnClose() override;

 private:
  ~FileObject() override;
  int fd_;
};

class FindObject final : public HandleObject {
 public:
  FindObject(DIR* dir, std::string folder, std::string pattern)
      : dir_(dir), folder_(std::move(folder)), pattern_(std::move(pattern)) {}

  DIR* dir() const { return dir_; }
  const std::string& folder() const { return folder_; }
  const std::string& pattern() const { return pattern_; }

  DWORD Wait(DWORD) override {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  void OnClose() override;

 private:
  ~FindObject() override;
  DIR* dir_;
  std::string folder_;
  std::string pattern_;
};

// A POSIX time as 100-ns units since 1601 in a FILETIME.
FILETIME FileTimeFromTimespec(long long seconds, long nanoseconds);

}  // namespace zulplatform
