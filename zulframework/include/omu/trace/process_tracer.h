// The framework's process tracer: the one tracer to which components without a
// locator of their own (the network layer, the receivers) write:
//   OMU_TRACE(omu::GetProcessTracer(), 800) << "started";
//
// The slot starts null (nothing is traced). Whoever owns the process - the
// shared library's SetTracer export, or a test - installs a tracer with
// SetProcessTracer, which takes one reference to the new tracer and releases the
// old one; SetProcessTracer(nullptr) empties the slot. GetProcessTracer hands
// out the current tracer without a reference.
//
// The slot is a plain, unguarded variable: it may change only while no other
// thread traces through it. It is constant-initialised and never destroyed, so
// statements during static initialisation or at exit see a valid (maybe null)
// pointer; the owner empties it explicitly.
#pragma once

#include "omu/tracer.h"

namespace omu {

ITracer* GetProcessTracer() noexcept;

void SetProcessTracer(ITracer* tracer) noexcept;

}  // namespace omu
