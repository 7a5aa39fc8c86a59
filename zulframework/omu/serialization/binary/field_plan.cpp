// The plans live in a fixed open-addressed table of atomic slots: finding one
// takes no lock; making one is serialised by a lock, and a slot, once filled,
// never changes.
#include "field_plan.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "../walker/field_loops.h"
#include "omu/sync/critical_section_guard.h"

namespace services {
namespace binary {

using omu::SerObjDescriptor;

namespace {

constexpr unsigned kSlotBits = 10;
constexpr std::size_t kSlotCount = std::size_t{1} << kSlotBits;

std::atomic<const FieldPlan*> g_slots[kSlotCount];

std::size_t HomeSlot(const SerObjDescriptor* descriptor) {
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(descriptor);
  return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

omu::sync::CriticalSection& BuildLock() {
  static omu::sync::CriticalSection lock;
  return lock;
}

// The plan of descriptor (null when its words changed), or null with *free at
// the first empty slot on its probe path (kSlotCount when the table is full).
const FieldPlan* Probe(const SerObjDescriptor* descriptor, std::size_t* free) {
  std::size_t slot = HomeSlot(descriptor);
  for (std::size_t probed = 0; probed < kSlotCount; ++probed, slot = (slot + 1) & (kSlotCount - 1)) {
    const FieldPlan* plan = g_slots[slot].load(std::memory_order_acquire);
    if (!plan) {
      *free = slot;
      return nullptr;
    }
    if (plan->key == descriptor) return plan->Matches(descriptor) ? plan : nullptr;
  }
  *free = kSlotCount;
  return nullptr;
}

std::unique_ptr<FieldPlan> MakePlan(const SerObjDescriptor* descriptor) {
  const FieldTable table(descriptor->fields);
  std::size_t count = 0;
  for ([[maybe_unused]] const omu::SerObjFieldDescriptor& entry : table) ++count;
  auto fields = std::make_unique<PlannedField[]>(count);
  PlannedField* field = fields.get();
  bool plainValues = true;
  for (const omu::SerObjFieldDescriptor& entry : table) {
    field->routed = RouteField(entry);
    plainValues = plainValues && field->routed.route == FieldRoute::Value;
    ++field;
  }
  return std::unique_ptr<FieldPlan>(new FieldPlan{descriptor, *descriptor, std::move(fields), count, plainValues});
}

const FieldPlan* BuildPlan(const SerObjDescriptor* descriptor) {
  omu::sync::CriticalSectionGuard guard(BuildLock());
  std::size_t free = kSlotCount;
  if (const FieldPlan* plan = Probe(descriptor, &free)) return plan;
  if (free == kSlotCount) return nullptr;
  try {
    std::unique_ptr<FieldPlan> plan = MakePlan(descriptor);
    g_slots[free].store(plan.get(), std::memory_order_release);
    return plan.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

const FieldPlan* FieldPlanOf(const SerObjDescriptor* descriptor) {
  std::size_t free = kSlotCount;
  if (const FieldPlan* plan = Probe(descriptor, &free)) return plan;
  return free == kSlotCount ? nullptr : BuildPlan(descriptor);
}

}  // namespace binary
}  // namespace services
