// The id of this process for trace entries and file headers, asked of the
// system once (and again in a child after fork), not on every message.
#pragma once

#include "omu/types.h"

namespace omu {
namespace tracer {

uint32 CurrentProcessId() noexcept;

}  // namespace tracer
}  // namespace omu
