// The process tracer as the proxy's own components see it.
//
// Every trace statement of the proxy writes to ::GetTracer() (null until the host
// sets a tracer, and then nothing is traced):
//   OMU_TRACE(::GetTracer(), 800) << "CreateZulServer: started";
// The process tracer is a plain, unguarded module variable: it changes only in
// SetTracer, which the host never calls while another export runs.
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
