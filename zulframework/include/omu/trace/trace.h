// The trace statement:
//
//   OMU_TRACE(tracer, 800) << "started, this=" << static_cast<const void*>(this);
//
// tracer is an omu::ITracer* or an omu::objptr_t<omu::ITracer> (null allowed).
// The statement opens a TraceRecord; only when the tracer hands out a buffer for
// the level are the insertions evaluated, formatted and committed. With a null
// tracer nothing is called at all. It is one statement, usable without braces in
// if/else, and never throws to its caller (exceptions thrown while computing an
// inserted value still unwind, after the commit).
#pragma once

#include "omu/trace/trace_record.h"
#include "omu/trace/trace_stream.h"

#define OMU_TRACE(tracer, level)                                                         \
  for (::omu::detail::TraceRecord omuTraceRecord_((tracer), (level)); omuTraceRecord_.Begin();) \
  ::omu::detail::TraceStream{omuTraceRecord_}
