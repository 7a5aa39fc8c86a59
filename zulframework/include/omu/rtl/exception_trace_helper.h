// omu::detail::ExceptionTraceHelper: traces a caught exception at level 300 on a tracer
// with a prefix, and the traced translation of the exception being handled.
//
//   std::bad_alloc          prefix + "bad_alloc"
//   other std::exception    prefix + what() ("(null)" for a null what())
//   omu::Exception          prefix + the chain text of WriteExceptionText
//
// A null prefix counts as empty; a null tracer, or one that refuses level 300, gets
// nothing. Tracing never throws.
#pragma once

#include <exception>
#include <new>

#include "omu/rtl/exception.h"
#include "omu/trace/trace_stream.h"
#include "omu/tracer.h"

namespace omu {
namespace detail {

// Writes the display text of e and then of each nested cause, converted to the
// process's multibyte text, with ";" between two of them. A text that cannot be made
// is written as "<Exception display text conversion error>". Never throws.
void WriteExceptionText(TraceStream& stream, const Exception& e) noexcept;

struct ExceptionTraceHelper {
  static constexpr int kLevel = 300;

  ExceptionTraceHelper(ITracer* tracer_, const char* prefix_ = nullptr) noexcept
      : tracer(tracer_), prefix(prefix_) {}

  void TraceBadAlloc(const std::bad_alloc& e) const noexcept;
  void TraceException(const std::exception& e) const noexcept;
  void TraceException(const Exception& e) const noexcept;

  // The creator translation of omu/rtl/exception_translate.h, traced here.
  // REQUIRES: an exception is being handled. One of no known kind passes on.
  result_t TranslateException() const;

  ITracer* tracer;
  const char* prefix;
};

}  // namespace detail
}  // namespace omu
