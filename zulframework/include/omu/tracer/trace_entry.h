// omu::tracer::TraceEntry: one committed trace message on its way through the
// channels. Built on the committing thread's stack and passed by const
// reference; every range points into memory the caller owns for the duration
// of the Write call. The ranges are not zero-terminated; a size is end - begin.
#pragma once

#include "omu/types.h"

namespace omu {
namespace tracer {

struct TextRange {
  const char* begin;
  const char* end;

  uint64 size() const noexcept { return static_cast<uint64>(end - begin); }
  bool empty() const noexcept { return begin == end; }
};

struct TraceEntry {
  // The whole committed text.
  TextRange message;
  // The line prefix; empty from the tracer, filled by a formatting channel.
  TextRange prefix;
  // The text to write; from the tracer the same range as message.
  TextRange text;
  // A component name for the %C pattern code; empty from the tracer.
  TextRange component;
  // GetCurrentThreadId of the committing thread.
  uint64 threadId;
  // The number of the %D pattern code; 0 from the tracer.
  uint64 extraValue;
  // UTC at commit, 100-ns units since 1601-01-01.
  uint64 time;
  int32 level;
  uint32 processId;
};

}  // namespace tracer
}  // namespace omu
