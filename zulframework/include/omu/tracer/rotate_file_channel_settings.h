// omu::tracer::RotateFileChannelSettings: where a rotating file channel writes
// its series of files and when it starts the next one.
#pragma once

#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace tracer {

enum RotationPeriod : uint32 {
  kRotateNever = 0,
  kRotateMonthly = 1,
  kRotateWeekly = 2,
  kRotateDaily = 3,
  kRotateHourly = 4,
};

struct RotateFileChannelSettings {
  // Start of every file name of the series; required.
  types::u16string_t prefix;
  // Folder of the series; required; made with its missing parents.
  types::u16string_t directory;
  // A RotationPeriod; other values act as kRotateNever.
  uint32 period = kRotateNever;
  // Bytes; 0: no size limit.
  uint64 maxFileSize = 0;
  // 0: no count limit.
  uint32 maxFileCount = 0;
  // Bytes of all files of the series; 0: no limit. Needs maxFileSize, at most
  // this value.
  uint64 maxTotalSize = 0;
  // At creation, continue the newest file of the series when it is within the
  // limits instead of starting a new one.
  bool reopenLatest = false;
};

}  // namespace tracer
}  // namespace omu
