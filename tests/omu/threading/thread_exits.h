// Seeing whether threads have really ended: the process's thread count, and
// a record of the threads on which a test's tasks ran and which of them have
// since ended (their thread-local clean-up, which runs as a thread exits, is
// done). A stop that returns while one of its threads is still on its way
// out leaves that thread counted as running.
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace threading_test {

// The entries of /proc/self/task; -1 when it cannot be read.
inline int ThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

class ThreadExits {
 public:
  // Records the calling thread (once per thread).
  static void Enrol() {
    thread_local Sentinel sentinel;
    if (sentinel.enrolled) return;
    sentinel.enrolled = true;
    Counts().enrolled.fetch_add(1);
  }
  // Enrolled threads that have not yet ended.
  static int Running() {
    const Totals& totals = Counts();
    return totals.enrolled.load() - totals.ended.load();
  }
  static int Enrolled() { return Counts().enrolled.load(); }

 private:
  struct Totals {
    std::atomic<int> enrolled{0};
    std::atomic<int> ended{0};
  };
  // Never destroyed: threads may end after the test's statics are gone.
  static Totals& Counts() {
    static Totals* totals = new Totals();
    return *totals;
  }
  struct Sentinel {
    bool enrolled = false;
    ~Sentinel() {
      if (!enrolled) return;
      // Lingers a moment, so that a thread nobody waits for is still
      // running when its stop has returned.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Counts().ended.fetch_add(1);
    }
  };
};

}  // namespace threading_test
