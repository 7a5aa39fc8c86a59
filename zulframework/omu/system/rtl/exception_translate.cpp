/*
 * Maps the exception being handled to a result code, so that errors can be passed on as return
 * values. The functions must be called from inside a catch block, because the shared classifier
 * rethrows the current exception to find its type. The creator codes tell contract and
 * construction failures apart, while the interface codes fold them into errUnexpected.
 */
#include "omu/rtl/exception_translate.h"

#include <exception>
#include <new>

#include "find_service.h"
#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/exception_trace_helper.h"

namespace omu {
namespace detail {
namespace {

enum class Codes { kInterface, kCreator };

// The one classification of the exception being handled. With a helper, each known
// kind is traced before its code is returned; other kinds are not caught.
result_t TranslateCurrent(Codes codes, const ExceptionTraceHelper* tracing) {
  const bool creator = codes == Codes::kCreator;
  try {
    // With no exception being handled, this ends the process through std::terminate.
    throw;
  } catch (const contract::RequireViolation& e) {
    if (tracing) tracing->TraceException(e);
    return creator ? errPreconditionViolated : errUnexpected;
  } catch (const contract::InvariantViolation& e) {
    if (tracing) tracing->TraceException(e);
    return creator ? errInvariantViolated : errUnexpected;
  } catch (const contract::EnsureViolation& e) {
    if (tracing) tracing->TraceException(e);
    return creator ? errPostconditionViolated : errUnexpected;
  } catch (const ResultCodeException& e) {
    if (tracing) tracing->TraceException(e);
    // This handler must stand before the one for Exception, which would otherwise catch the
    // exception and lose its code.
    return e.GetCode();
  } catch (const Exception& e) {
    if (tracing) tracing->TraceException(e);
    return creator ? errConstructionFailed : errUnexpected;
  } catch (const std::bad_alloc& e) {
    if (tracing) tracing->TraceBadAlloc(e);
    return errOutOfMemory;
  } catch (const std::exception& e) {
    if (tracing) tracing->TraceException(e);
    return creator ? errConstructionFailed : errUnexpected;
  }
}

}  // namespace

result_t TranslateExceptionSilently() { return TranslateCurrent(Codes::kCreator, nullptr); }

result_t TranslateExceptionWithLocator(IServiceLocator* locator, const char* prefix) {
  const objptr_t<ITracer> tracer = FindService<ITracer>(locator);
  // Without a tracer the returned codes are the same; only the trace is dropped.
  if (!tracer) return TranslateExceptionSilently();
  return ExceptionTraceHelper(tracer.Get(), prefix).TranslateException();
}

result_t ExceptionTraceHelper::TranslateException() const {
  return TranslateCurrent(Codes::kCreator, this);
}

}  // namespace detail

result_t ExceptionToResult() { return detail::TranslateCurrent(detail::Codes::kInterface, nullptr); }

}  // namespace omu
