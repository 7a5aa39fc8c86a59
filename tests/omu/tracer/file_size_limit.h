// A file-size limit for the process (RLIMIT_FSIZE) while the object lives:
// the system then takes only part of a write, then refuses. SIGXFSZ is
// ignored so that the write fails instead of ending the process.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace tracer_test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace tracer_test
