/*
 * Throws a BadQueryInterfaceException that carries the result code of the failed query.
 */
#include "omu/rtl/query_interface_cast.h"

#include "omu/rtl/exception.h"

namespace omu {
namespace detail {

void ThrowBadQueryInterface(result_t result) {
  throw BadQueryInterfaceException(result, u"omu::query_interface_cast");
}

}  // namespace detail
}  // namespace omu
