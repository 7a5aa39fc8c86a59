// test_support::ScopedTz: sets the TZ variable (null unsets it) for its
// lifetime, then puts back what was there. tzset() follows each change so
// that the C library's own conversions see the same zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace test_support {

class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    Set(value);
  }
  explicit ScopedTz(const std::string& value) : ScopedTz(value.c_str()) {}
  ~ScopedTz() { Set(hadOld_ ? old_.c_str() : nullptr); }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  static void Set(const char* value) {
    if (value) {
      setenv("TZ", value, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  bool hadOld_ = false;
  std::string old_;
};

}  // namespace test_support
