// A copy of one node of a storage tree, with its values and everything below
// it, onto another node: how the persistence carries stored entries it cannot
// read over into a new save unchanged.
#pragma once

#include "omu/serialization/storage/istorage.h"

namespace omu {
namespace scheduler {
namespace detail {

// Appends every value of from (as stored, or as text when the storage hands
// out values only in a named type) and a copy of every child node to to, in
// order. Names of 255 characters or more and nesting deeper
// than 64 levels are not copied: 0x80000044 and 0x8000004b. The first failure
// of the storages ends the copy with its code; what was copied stays.
result_t CopyStoredNode(IStorage* from, IStorage* to);

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
