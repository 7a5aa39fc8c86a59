/*
 * Traces a failed construction at level 300 with its result code in hex, using the tracer found
 * through the locator.
 */
#include "omu/rtl/object_creator.h"

#include <ios>

#include "find_service.h"
#include "omu/trace/trace.h"

namespace omu {
namespace detail {

void TraceConstructionFailure(IServiceLocator* locator, result_t result) noexcept {
  const objptr_t<ITracer> tracer = FindService<ITracer>(locator);
  OMU_TRACE(tracer, 300) << "Failed to construct object; result = " << std::hex
                         << static_cast<uint32>(result);
}

}  // namespace detail
}  // namespace omu
