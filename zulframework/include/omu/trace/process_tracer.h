// The framework's process tracer: the one tracer to which components without a
// locator of their own (the network layer, the receivers) write:
//   OMU_PROCESS_TRACE(800) << "started";
//
// The slot starts null (nothing is traced). Whoever owns the process - the
// shared library's SetTracer export, or a test - installs a tracer with
// SetProcessTracer, which takes one reference to the new tracer and releases the
// old one; SetProcessTracer(nullptr) empties the slot. GetProcessTracer hands
// out the current tracer without a reference.
//
// Beside the slot sits the highest level the tracer is known to accept, so
// that a statement above it costs a load and a compare: no reference, no call.
// SetProcessTracer makes it "every level" (kAllTraceLevels) for a tracer and
// "none" for null; whoever knows better - a tracer whose level changes, an
// adapter that learns its host's level from the refusals - sets it with
// SetProcessTraceLevel. Levels are thresholds: a tracer that refuses a level
// refuses every higher one. Once the level was set or last asked
// kLevelRecheckMilliseconds ago (by the platform's coarse counter), the next
// statement above it asks the tracer again, so that a level raised without
// notice is seen within that time however few statements run. Above the level
// a statement costs a load, a compare and a coarse clock read.
//
// The slot is a plain, unguarded variable: it may change only while no other
// thread traces through it. It is constant-initialised and never destroyed, so
// statements during static initialisation or at exit see a valid (maybe null)
// pointer; the owner empties it explicitly. The level may change at any time.
#pragma once

#include <atomic>
#include <climits>

#include "omu/trace/trace.h"
#include "omu/tracer.h"

namespace omu {

constexpr int kAllTraceLevels = INT_MAX;
constexpr int kNoTraceLevels = INT_MIN;
constexpr long long kLevelRecheckMilliseconds = 100;

ITracer* GetProcessTracer() noexcept;

void SetProcessTracer(ITracer* tracer) noexcept;

// maxLevel: statements above it are not offered to the tracer (but for one
// each kLevelRecheckMilliseconds).
void SetProcessTraceLevel(int maxLevel) noexcept;
int GetProcessTraceLevel() noexcept;

namespace detail {
extern std::atomic<int> g_processTraceLevel;

// Whether a statement above knownLevel asks the tracer all the same: true for
// one statement once the recheck time has passed, never without a tracer.
bool ProcessTraceRecheckDue(int knownLevel) noexcept;
}  // namespace detail

// Whether a statement at level is to be offered to the process tracer.
inline bool ProcessTraceWanted(int level) noexcept {
  const int known = detail::g_processTraceLevel.load(std::memory_order_relaxed);
  return level <= known || detail::ProcessTraceRecheckDue(known);
}

}  // namespace omu

// A trace statement on the process tracer; one statement, usable without braces.
#define OMU_PROCESS_TRACE(level)                                                          \
  for (bool omuProcessTraceWanted_ = ::omu::ProcessTraceWanted(level); omuProcessTraceWanted_; \
       omuProcessTraceWanted_ = false)                                                    \
  OMU_TRACE(::omu::GetProcessTracer(), (level))
