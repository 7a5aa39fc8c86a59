// The binary serializer's plan of one record type: the route of every entry of
// its field table (see field_routes.h), worked out once per descriptor and then
// shared by every serializer and thread of the process. Each planned field
// also remembers the plan of the records it holds, once met.
//
// Plans are kept for the life of the process, keyed by the descriptor's
// address: descriptors and their field tables are constant module data. A
// descriptor whose words no longer match those it was planned with gets no
// plan, and neither does one met when the process already holds the most
// plans it keeps; the serializer then walks the table itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "field_routes.h"

namespace services {
namespace binary {

struct FieldPlan;

// The plan of descriptor, made on first use; null when there is none.
const FieldPlan* FieldPlanOf(const omu::SerObjDescriptor* descriptor);

// The plan of the record type one field holds (an embedded record, or the
// elements of a vector of records), looked up on first use and then remembered.
class ChildPlan {
 public:
  const FieldPlan* For(const omu::SerObjDescriptor* descriptor) const;

 private:
  mutable std::atomic<const FieldPlan*> m_plan{nullptr};
};

struct PlannedField {
  RoutedField routed;
  ChildPlan child;
};

inline const omu::SerObjFieldDescriptor* FieldEntry(const PlannedField& field) { return field.routed.entry; }

struct FieldPlan {
  // True for the plan of descriptor, as long as its words are those planned.
  bool Matches(const omu::SerObjDescriptor* descriptor) const {
    return key == descriptor && planned.serializationId == descriptor->serializationId &&
           planned.typeName == descriptor->typeName && planned.size == descriptor->size &&
           planned.fields == descriptor->fields && planned.helper == descriptor->helper;
  }
  const PlannedField* begin() const { return fields.get(); }
  const PlannedField* end() const { return fields.get() + count; }

  const omu::SerObjDescriptor* key;
  omu::SerObjDescriptor planned;
  std::unique_ptr<PlannedField[]> fields;
  std::size_t count;
  // Every field is a plain value (route Value).
  bool plainValues;
};

inline const FieldPlan* ChildPlan::For(const omu::SerObjDescriptor* descriptor) const {
  const FieldPlan* plan = m_plan.load(std::memory_order_acquire);
  if (plan && plan->Matches(descriptor)) return plan;
  plan = FieldPlanOf(descriptor);
  if (plan) m_plan.store(plan, std::memory_order_release);
  return plan;
}

}  // namespace binary
}  // namespace services
