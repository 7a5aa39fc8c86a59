// The exports' side of the framework's process tracer (omu/trace/process_tracer.h).
//
// SetTracer installs the host's tracer, wrapped in an adapter, in the framework's
// slot, and ::GetTracer() reads that slot (null until the host sets a tracer, and
// then nothing is traced). The slot changes only in SetTracer, which the host never
// calls while another export runs.
//
// ReleaseProcessTracer is the exit-time release of the process tracer. The module
// registers no release of its own, because the order matters: the unload clean-up
// deletes a remaining server first (its last traces still reach the host) and then
// calls ReleaseProcessTracer.
#pragma once

#include "qvzulsrv/tracer.h"

namespace QVZULSRV {
namespace detail {

void ReleaseProcessTracer();

}  // namespace detail
}  // namespace QVZULSRV
