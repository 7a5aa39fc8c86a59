// Zone rules as the TZ variable may carry them: parsing must refuse or accept
// any text without reading past it, and an accepted zone must convert
// instants to well-formed local times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "omu/datetime/local_time.h"
#include "win32/time_zone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string rule(reinterpret_cast<const char*>(data), size);
  zulplatform::TimeZoneSnapshot zone{};
  if (!zulplatform::TimeZoneFromRule(rule.c_str(), &zone, nullptr)) return 0;
  zulplatform::SetTimeZoneOverride(&zone, nullptr);
  // Three instants between 2001 and 2100.
  for (std::uint64_t utc : {126227808000000000ULL, 133642080000000000ULL, 157469184000000000ULL}) {
    omu::datetime::LocalTime lt{};
    if (!omu::datetime::FileTimeToLocalTime(omu::datetime_t::FromValue(utc), lt)) std::abort();
    if (lt.month > 11 || lt.day < 1 || lt.day > 31 || lt.hour > 23 || lt.dayOfYear > 365)
      std::abort();
  }
  zulplatform::SetTimeZoneOverride(nullptr, nullptr);
  return 0;
}
