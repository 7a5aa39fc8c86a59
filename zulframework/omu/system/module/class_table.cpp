/*
 * Finds the factory for a class id, either in one table that ends at a row without a factory
 * function or by asking a list of lookups in turn. The output is cleared when nothing matches.
 */
#include "omu/module/class_table.h"

namespace omu {
namespace detail {

result_t FindClassFactory(const ClassTableRow* rows, uint32 classId, IObjectFactory** out) {
  if (!out) return errInvalidArgument;
  for (const ClassTableRow* row = rows; row && row->factory; ++row) {
    if (row->classId != classId) continue;
    IObjectFactory* factory = row->factory();
    factory->AddRef();
    *out = factory;
    return sOk;
  }
  *out = nullptr;
  return errNotImplemented;
}

result_t LookUpClassChain(const ClassLookup* lookups, std::size_t count, uint32 classId,
                          IObjectFactory** out) {
  if (!out) return errInvalidArgument;
  for (std::size_t i = 0; i < count; ++i) {
    const result_t result = lookups[i](classId, out);
    // Only errNotImplemented moves on to the next lookup; any other failure ends the search.
    if (result != errNotImplemented) return result;
  }
  *out = nullptr;
  return errNotImplemented;
}

}  // namespace detail
}  // namespace omu
