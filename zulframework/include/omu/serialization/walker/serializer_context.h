// services::SerializerContext: the per-level state of one serializer walk, built
// on the caller's stack for the top-level call and for each nested record or
// vector. The walker reads this common part; each serializer derives its own
// context with the words of its medium.
#pragma once

#include "omu/serialization/descriptor/descriptor.h"

namespace services {

// The walk modes of WriteFields/ReadFields/WriteRecord/ReadRecord.
enum WalkMode : omu::uint32 {
  walkTopLevel = 0,   // a top-level record
  walkBasePart = 1,   // the fields of a base record type, in line
  walkEmbedded = 2,   // an embedded record: always present, type known
  walkReferenced = 3  // a record behind a pointer or holder: may be absent, type carried with it
};

// The type id passed with the "unique_id" value.
constexpr omu::uint32 kUniqueIdTypeId = 0xFFFFFFFF;
// The element index outside vectors.
constexpr omu::uint32 kNoElementIndex = 0xFFFFFFFF;
// Records nest at most this deep (input is untrusted; writing follows pointers).
constexpr omu::uint32 kMaxNestingDepth = 64;

struct SerializerContext {
  SerializerContext* parent = nullptr;
  // The record type of this level (null for a vector's context).
  const omu::SerObjDescriptor* descriptor = nullptr;
  // The entry being processed, set by the field loops.
  const omu::SerObjFieldDescriptor* field = nullptr;
  // Records carry no "unique_id" value.
  bool noUniqueId = false;
  // Reading: missing values and nodes are errors.
  bool strict = false;
  // The failing element of the vector field being processed; the field loops
  // clear it before each field, the vector hooks set it when an element fails.
  omu::uint32 index = kNoElementIndex;
  // Nesting depth: 0 at the top.
  omu::uint32 depth = 0;
  // Reading a record whose type the input names: the serialization id that type
  // must be or derive from (0: any type).
  omu::uint32 requiredBase = 0;
};

}  // namespace services
