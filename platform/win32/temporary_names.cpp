#include "temporary_names.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace zulplatform {
namespace {

constexpr char kMark[] = ".tmp";

// Mixes the bits of x (splitmix64's finaliser).
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// 64 bits from the kernel's generator; without one (early at boot), from the
// clock, the process and a counter, which still differ from call to call.
std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec)) ^
         Mix(counter.fetch_add(1) + (static_cast<std::uint64_t>(getpid()) << 32));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string NewTemporaryName(const std::string& path) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%s.%ld.%016llx", kMark, static_cast<long>(getpid()),
                static_cast<unsigned long long>(RandomBits()));
  return path + suffix;
}

bool IsTemporaryNameOf(const std::string& base, const std::string& entry, pid_t* pid) {
  const std::string stem = base + kMark;
  if (entry.compare(0, stem.size(), stem) != 0) return false;
  std::size_t i = stem.size();
  if (i < entry.size() && entry[i] == '.') ++i;
  const std::size_t digits = i;
  long long id = 0;
  for (; i < entry.size() && IsDigit(entry[i]); ++i) {
    if (id > 0x7fffffff) return false;
    id = id * 10 + (entry[i] - '0');
  }
  if (i == digits || id <= 0 || id > 0x7fffffff) return false;
  if (i < entry.size()) {
    if (entry[i] != '.' || i + 1 == entry.size()) return false;
    for (++i; i < entry.size(); ++i) {
      if (!IsHexDigit(entry[i])) return false;
    }
  }
  *pid = static_cast<pid_t>(id);
  return true;
}

}  // namespace zulplatform
