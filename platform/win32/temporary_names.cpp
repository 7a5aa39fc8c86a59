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

constexpr std::size_t kRandomDigits = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// Reads a process id at *i of text as "%ld" writes one (no sign, no leading
// zero); false when there is none.
bool ReadProcessId(const std::string& text, std::size_t* i, pid_t* pid) {
  const std::size_t first = *i;
  long long id = 0;
  for (; *i < text.size() && IsDigit(text[*i]); ++*i) {
    if (*i - first >= 10) return false;
    id = id * 10 + (text[*i] - '0');
  }
  if (*i == first || text[first] == '0' || id > 0x7fffffff) return false;
  *pid = static_cast<pid_t>(id);
  return true;
}

// Whether text from i on is one or more characters, all of them digits
// (hexDigits: lower-case hex digits, exactly count of them when count > 0).
bool AllDigits(const std::string& text, std::size_t i, bool hexDigits, std::size_t count) {
  if (i >= text.size() || (count > 0 && text.size() - i != count)) return false;
  for (; i < text.size(); ++i) {
    if (!(hexDigits ? IsHexDigit(text[i]) : IsDigit(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string NewTemporaryName(const std::string& path) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%s.%ld.%0*llx", kMark, static_cast<long>(getpid()),
                static_cast<int>(kRandomDigits), static_cast<unsigned long long>(RandomBits()));
  return path + suffix;
}

bool IsTemporaryNameOf(const std::string& base, const std::string& entry, pid_t* pid) {
  const std::string stem = base + kMark;
  if (entry.compare(0, stem.size(), stem) != 0) return false;
  std::size_t i = stem.size();
  const bool dotted = i < entry.size() && entry[i] == '.';
  if (dotted) ++i;
  pid_t id = 0;
  if (!ReadProcessId(entry, &i, &id)) return false;
  bool made;
  if (i == entry.size()) {
    made = dotted;
  } else {
    made = entry[i] == '.' && (dotted ? AllDigits(entry, i + 1, true, kRandomDigits)
                                      : AllDigits(entry, i + 1, false, 0));
  }
  if (made) *pid = id;
  return made;
}

}  // namespace zulplatform
