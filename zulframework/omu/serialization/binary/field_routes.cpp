#include "field_routes.h"

#include "omu/types/variant.h"

namespace services {
namespace binary {

using omu::SerObjFieldDescriptor;
using omu::uint32;

namespace {

// The walker's container test: container bits on anything but a byte field
// (whose bits name byte vectors and arrays).
bool IsContainer(const SerObjFieldDescriptor& entry, uint32 flags) {
  return (flags & omu::serFlagContainerMask) != 0 && entry.typeId != omu::sertype::Byte;
}

// A vector the walker hands to the vector hooks: one with a vector helper.
bool HasVectorHelper(const SerObjFieldDescriptor& entry) {
  if (!entry.typeInfo) return false;
  const omu::SerObjTypeInfo* info = entry.GetTypeInfo();
  return !info || info->vectorHelper;
}

FieldRoute Route(const SerObjFieldDescriptor& entry, uint32* tag) {
  if (entry.handler) return FieldRoute::Walk;
  const uint32 flags = entry.GetFlags();
  if (flags & omu::serFlagIndirect) return FieldRoute::Walk;
  if (IsContainer(entry, flags)) return HasVectorHelper(entry) ? FieldRoute::Vector : FieldRoute::Walk;
  if (flags & (omu::serFlagEnabled | omu::serFlagInitialized | omu::serFlagPointer)) return FieldRoute::Walk;
  switch (flags & omu::serKindMask) {
    case omu::serKindPlain:
      *tag = DirectTag(entry);
      return *tag ? FieldRoute::Value : FieldRoute::Walk;
    case omu::serKindEmbedded:
      return FieldRoute::Embedded;
    default:
      return FieldRoute::Walk;
  }
}

}  // namespace

RoutedField RouteField(const SerObjFieldDescriptor& entry) {
  RoutedField field{&entry, 0, FieldRoute::Walk};
  field.route = Route(entry, &field.tag);
  return field;
}

namespace {

// DirectTag of an entry of type id typeId and effective flags flags.
uint32 DirectTagOf(uint32 typeId, uint32 flags) {
  if (!omu::IsSerObjValueTypeId(typeId)) return 0;
  if (typeId == omu::sertype::BoolByte) return omu::types::vtBool;
  if (typeId == omu::sertype::Byte) {
    switch (flags & omu::serFlagContainerMask) {
      case 0: break;
      case omu::serFlagVector: return omu::types::vtByteVector;
      default: return 0;
    }
  }
  const uint32 tag = omu::SerObjTypeIdToTag(typeId);
  return tag > omu::types::vtNull ? tag : 0;
}

uint32 DirectElementTagOf(const SerObjFieldDescriptor& element, uint32 flags) {
  constexpr uint32 kExpanding = omu::serFlagIndirect | omu::serFlagContainerMask | omu::serFlagEnabled |
                                omu::serFlagInitialized | omu::serFlagPointer | omu::serKindMask;
  if (element.handler || (flags & kExpanding)) return 0;
  return DirectTagOf(element.typeId, flags);
}

}  // namespace

uint32 DirectTag(const SerObjFieldDescriptor& entry) { return DirectTagOf(entry.typeId, entry.GetFlags()); }

uint32 DirectElementTag(const SerObjFieldDescriptor& element) {
  return DirectElementTagOf(element, element.GetFlags());
}

uint32 DirectVectorElementTag(const SerObjFieldDescriptor& vector) {
  // Clearing the container bits (0x6000) changes neither whether the type info
  // applies nor which flags are effective: the copy's flags are these.
  return DirectElementTagOf(vector, vector.GetFlags() & ~omu::serFlagContainerMask);
}

}  // namespace binary
}  // namespace services
