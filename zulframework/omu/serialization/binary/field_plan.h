// The binary serializer's plan of one record type: the route of every entry of
// its field table (see field_routes.h), worked out once per descriptor and then
// shared by every serializer and thread of the process.
//
// Plans are kept for the life of the process, keyed by the descriptor's
// address: descriptors and their field tables are constant module data. A
// descriptor whose words no longer match those it was planned with gets no
// plan, and neither does one met when the process already holds the most
// plans it keeps; the serializer then walks the table itself.
#pragma once

#include <vector>

#include "field_routes.h"

namespace services {
namespace binary {

struct FieldPlan {
  const omu::SerObjDescriptor* key;
  omu::SerObjDescriptor planned;  // the descriptor's words when it was planned
  std::vector<RoutedField> fields;
};

// The plan of descriptor, made on first use; null when there is none.
const FieldPlan* FieldPlanOf(const omu::SerObjDescriptor* descriptor);

}  // namespace binary
}  // namespace services
