// Cost of the local-time breakdown and of the integer writer, each beside the
// C library doing the same work on the same data: localtime_r for the local
// time (both in Europe/Berlin, from its zone file) and snprintf("%08x") appended
// to the same framework string for the writer.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "omu/datetime/local_time.h"
#include "omu/datetime/number_text.h"
#include "win32/clock.h"

namespace {

constexpr int kCount = 4096;

void PinZone() {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

// Unix seconds spread over 2024-2025, summer and winter alike.
std::vector<time_t> Instants() {
  std::vector<time_t> out;
  for (int i = 0; i < kCount; ++i) out.push_back(1704067200 + static_cast<time_t>(i) * 15413);
  return out;
}

std::vector<omu::uint32> Values() {
  std::vector<omu::uint32> out;
  omu::uint32 x = 12345;
  for (int i = 0; i < kCount; ++i) out.push_back(x = x * 1103515245u + 12345u);
  return out;
}

void BM_FileTimeToLocalTime(benchmark::State& state) {
  PinZone();
  std::vector<omu::datetime_t> instants;
  for (time_t t : Instants()) {
    instants.push_back(omu::datetime_t::FromValue(zulplatform::kFileTimeUnixEpoch +
                                                  static_cast<omu::uint64>(t) * 10000000ULL));
  }
  omu::datetime::LocalTime lt{};
  for (auto _ : state) {
    for (const omu::datetime_t& t : instants) {
      omu::datetime::FileTimeToLocalTime(t, lt);
      benchmark::DoNotOptimize(lt);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FileTimeToLocalTime);

void BM_LocaltimeR(benchmark::State& state) {
  PinZone();
  const std::vector<time_t> instants = Instants();
  struct tm out {};
  for (auto _ : state) {
    for (time_t t : instants) {
      localtime_r(&t, &out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LocaltimeR);

void BM_AppendIntegerNarrow(benchmark::State& state) {
  const std::vector<omu::uint32> values = Values();
  omu::detail::FormatSpec spec;
  spec.width = 8;
  spec.fill = '0';
  omu::types::string_t out;
  for (auto _ : state) {
    for (omu::uint32 v : values) {
      out.clear();
      omu::detail::AppendIntegerNarrow(out, spec, v, 16, "", 0);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AppendIntegerNarrow);

void BM_SnprintfAppend(benchmark::State& state) {
  const std::vector<omu::uint32> values = Values();
  omu::types::string_t out;
  char buffer[16];
  for (auto _ : state) {
    for (omu::uint32 v : values) {
      out.clear();
      const int n = std::snprintf(buffer, sizeof buffer, "%08x", v);
      out.append(buffer, static_cast<std::size_t>(n));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SnprintfAppend);

}  // namespace

BENCHMARK_MAIN();
