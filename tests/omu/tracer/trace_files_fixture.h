// What the trace-file tests share: a fresh folder removed at the end, the
// test clock and a pinned zone, a test locator with a counting allocator and
// a capturing base tracer, and helpers to read the files back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "omu/tracer/trace_entry.h"
#include "omu/tracer/utc_instant.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/test_locator.h"
#include "support/test_time_zone.h"
#include "win32/thread.h"

namespace tracer_test {

class TraceFilesTest : public ::testing::Test {
 protected:
  TraceFilesTest() : clock_(1000000000LL, UtcInstant(2024, 3, 7, 8, 5, 3)) {}

  std::string Path(const std::string& name) const { return folder_.File(name); }
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  static std::string ReadFile(const std::string& path) { return test_support::TempDir::ReadFile(path); }
  void WriteFile(const std::string& name, const std::string& content) const {
    test_support::TempDir::WriteFile(Path(name), content);
  }
  // The names in the folder (or in one below it), sorted.
  std::vector<std::string> Names(const std::string& below = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(below.empty() ? dir_ : Path(below))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // An entry as a formatting channel hands it on.
  static omu::tracer::TraceEntry Line(const char* prefix, const char* text) {
    omu::tracer::TraceEntry entry{};
    entry.prefix = {prefix, prefix + std::strlen(prefix)};
    entry.message = entry.text = {text, text + std::strlen(text)};
    entry.level = 300;
    return entry;
  }

  // The first header line of a file opened at the clock's local time.
  static std::string HeaderLine(const std::string& localDateTime) {
    char pid[64];
    std::snprintf(pid, sizeof(pid), "%u(0x%x)", GetCurrentProcessId(), GetCurrentProcessId());
    return "DXQ TRACE FILE\t Version: 1.0.0.0  Time: " + localDateTime + "  PID: " + pid + "\r\n";
  }

  test_support::TestTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  test_support::TestClock clock_;
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer baseTracer_;
  test_support::TestLocator locator_{&allocator_, &baseTracer_};
  test_support::TempDir folder_;
  const std::string dir_ = folder_.path();
};

}  // namespace tracer_test
