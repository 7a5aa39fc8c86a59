// The files of one rotating series: their names, and the listing of the ones
// present in the folder.
//
// A name of the series is prefix + local time as YYYY-MM-DDTHHMMSS, then "_"
// and a counter of at least 4 digits when the counter is not 0, then ".log",
// then ".enc1" for scrambled files. Only files whose whole name has that form
// belong to the series; anything else in the folder is left alone.
#pragma once

#include <string>
#include <vector>

#include "omu/types.h"
#include "local_clock.h"

namespace omu {
namespace tracer {

struct SeriesFile {
  std::u16string path;
  uint64 size;
};

// folder + "/" (unless it is empty or ends in '/' or '\') + name.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

std::u16string MakeSeriesFileName(const std::u16string& folder, const std::u16string& prefix,
                                  const LocalClock& local, uint32 counter, bool scrambled);

bool IsSeriesFileName(const std::u16string& name, const std::u16string& prefix);
// Whether a series name is the name of a scrambled file.
bool IsScrambledName(const std::u16string& name);

// The series' files in the folder, ordered by path (UTF-16 unit order, which
// is the order of their names' times), with their sizes and total. 0 or the
// mapped error of the search.
result_t ListSeries(const std::u16string& folder, const std::u16string& prefix,
                    std::vector<SeriesFile>& files, uint64& totalSize);

}  // namespace tracer
}  // namespace omu
