/*
 * Walks a record's field table to write or read it, leaving the encoding of single values to
 * WriteValue and ReadValue. SerializeObject and DeserializeObject first handle the stored id that
 * names the record's type, then pass the record to WriteFields or ReadFields, which turn each
 * table entry into a field address. Descriptors come from the registry first and then from the
 * locator's provider, and the same lookup serves nested types and base checks. The context's
 * descriptor is set before any field is walked.
 */
#include "omu/serialization/walker/serializer_base.h"

#include "omu/result_codes.h"
#include "field_loops.h"

namespace services {

using omu::errNotFound;
using omu::errNotInitialized;
using omu::errUnspecified;
using omu::Failed;
using omu::sOk;

SerializerBase::SerializerBase(omu::IServiceLocator* locator, omu::IStructMetaInfoRegistry* registry,
                               bool useLocatorRegistry)
    : m_registry(registry), m_useLocatorRegistry(useLocatorRegistry) {
  // The lookup results are dropped, so construction reports no missing service. Without any
  // descriptor source, SerializeObject and DeserializeObject answer errNotInitialized later.
  if (!locator) return;
  locator->GetInterface(OMU_UUID_OF(omu::IAllocator), OMU_SERVICEKEY_ANY, m_allocator.RefVoid());
  if (useLocatorRegistry)
    locator->GetInterface(OMU_UUID_OF(omu::IMetaInfoProvider), OMU_SERVICEKEY_ANY, m_locatorProvider.RefVoid());
}

SerializerBase::~SerializerBase() = default;

bool SerializerBase::HasDescriptorSource() const {
  return m_registry || (m_useLocatorRegistry && m_locatorProvider);
}

// The registry wins when both sources know the id. Success only means that a source accepted the
// id, so callers also check the descriptor for null; on failure *out is left as it was.
result_t SerializerBase::FindDescriptor(uint32 serializationId, const SerObjDescriptor** out) const {
  const SerObjDescriptor* found = nullptr;
  if (m_registry && !Failed(m_registry->GetMetaInfo(serializationId, &found))) {
    *out = found;
    return sOk;
  }
  if (m_useLocatorRegistry && m_locatorProvider &&
      !Failed(m_locatorProvider->GetMetaInfo(serializationId, &found))) {
    *out = found;
    return sOk;
  }
  return errNotFound;
}

bool SerializerBase::DerivesFrom(const SerObjDescriptor* descriptor, uint32 baseId) const {
  return DerivesFrom(descriptor, baseId, 0);
}

// Searches depth first through the base parts, and a type counts as derived from itself. If C has
// base part B and B has base part A, asking C for A finds no match in C's table, resolves B and
// matches A in B's table.
bool SerializerBase::DerivesFrom(const SerObjDescriptor* descriptor, uint32 baseId, uint32 depth) const {
  if (descriptor->serializationId == baseId) return true;
  // The depth limit ends the recursion even when base tables refer to each other in a circle; the
  // answer is then false.
  if (depth >= kMaxNestingDepth || !descriptor->fields) return false;
  for (const SerObjFieldDescriptor* entry = descriptor->fields; !entry->IsEndOfTable(); ++entry) {
    if (entry->GetKind() != omu::serKindBasePart) continue;
    // Comparing the id before resolving lets a direct base match even when its descriptor cannot
    // be found.
    if (entry->typeId == baseId) return true;
    const SerObjDescriptor* base = nullptr;
    // A base that cannot be resolved is passed over, and the remaining base parts are still tried.
    if (!Failed(ResolveNested(entry, entry->typeId, &base)) && DerivesFrom(base, baseId, depth + 1)) return true;
  }
  return false;
}

// Returns 0 when the entry declares no record type: a null entry, a value type id, the unique id
// type or a base part.
uint32 SerializerBase::DeclaredBase(const SerObjFieldDescriptor* entry) {
  if (!entry || omu::IsSerObjValueTypeId(entry->typeId) || entry->typeId == kUniqueIdTypeId) return 0;
  const uint32 kind = entry->GetKind();
  if (kind == omu::serKindHolder || kind == omu::serKindObjectPair || kind == omu::serKindEmbedded)
    return entry->typeId;
  return 0;
}

// A descriptor attached to the entry takes precedence over a lookup by typeId. A null lookup
// result becomes an error here, so after success callers may use *out without a null check.
result_t SerializerBase::ResolveNested(const SerObjFieldDescriptor* entry, uint32 typeId,
                                       const SerObjDescriptor** out) const {
  if (const SerObjDescriptor* nested = entry->GetNestedDescriptor()) {
    *out = nested;
    return sOk;
  }
  const SerObjDescriptor* found = nullptr;
  if (Failed(FindDescriptor(typeId, &found)) || !found) return errUnspecified;
  *out = found;
  return sOk;
}

result_t SerializerBase::SerializeObject(SerializerContext& ctx, const void* record,
                                         const SerObjDescriptor* descriptor) {
  if (!HasDescriptorSource()) return errNotInitialized;
  if (!descriptor || !record) return omu::errInvalidArgument;
  ctx.descriptor = descriptor;
  if (!ctx.noUniqueId) {
    variant_t id;
    id.assign(static_cast<uint32>(descriptor->serializationId));
    // The id goes out ahead of the fields because DeserializeObject reads it first. The entry is
    // null since no table field stands behind this value.
    const result_t result = WriteValue(ctx, "unique_id", kUniqueIdTypeId, &id, nullptr);
    if (Failed(result)) return result;
  }
  return WriteFields(ctx, descriptor, record, walkTopLevel);
}

// Works in two modes. With a null *descriptor the stored id selects the type; with a given one the
// stored id is only compared, so a descriptor with id 7 and an input holding 9 end in
// errNotMatched.
result_t SerializerBase::DeserializeObject(SerializerContext& ctx, void** record,
                                           const SerObjDescriptor** descriptor) {
  if (!HasDescriptorSource()) return errNotInitialized;
  uint32 id = 0;
  variant_t idValue;
  idValue.assign_ref(omu::types::vtUInt32, &id);
  const result_t read = ReadValue(ctx, "unique_id", kUniqueIdTypeId, &idValue, nullptr);
  if (!*descriptor) {
    // Without a descriptor the id is the only source of the type, so noUniqueId does not excuse a
    // failed read here.
    if (Failed(read)) return read;
    const SerObjDescriptor* found = nullptr;
    if (Failed(FindDescriptor(id, &found))) return errNotFound;
    if (!found) return errUnspecified;
    // The input names the type: it must be the declared one or derive from it.
    if (ctx.requiredBase && !DerivesFrom(found, ctx.requiredBase)) return errUnspecified;
    *descriptor = found;
  } else if (Failed(read)) {
    // With noUniqueId a failed id read is tolerated because the type is already known. An id that
    // does read is still compared below.
    if (!ctx.noUniqueId) return read;
  } else if (id != (*descriptor)->serializationId) {
    return omu::errNotMatched;
  }
  ctx.descriptor = *descriptor;
  return ReadFields(ctx, *descriptor, record, walkTopLevel, nullptr);
}

// Default hooks: the Begin ones let the walk go on, and the End ones hand the given result back
// unchanged so that a failure is not lost.
result_t SerializerBase::BeginSerialize(SerializerContext&) { return sOk; }
result_t SerializerBase::EndSerialize(SerializerContext&, result_t result) { return result; }
result_t SerializerBase::BeginDeserialize(SerializerContext&) { return sOk; }
result_t SerializerBase::EndDeserialize(SerializerContext&, result_t result) { return result; }
result_t SerializerBase::BeginWriteFields(SerializerContext&) { return sOk; }
result_t SerializerBase::EndWriteFields(SerializerContext&, result_t result) { return result; }
result_t SerializerBase::BeginReadFields(SerializerContext&) { return sOk; }
result_t SerializerBase::EndReadFields(SerializerContext&, result_t result) { return result; }

// The walk kind is ignored here, so the fields of a base part are walked just like those of a
// top-level record.
result_t SerializerBase::WriteFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, const void* record,
                                     uint32) {
  return WriteEachField(ctx, descriptor, FieldTable(descriptor->fields),
                        [&](const SerObjFieldDescriptor& entry) { return WriteField(ctx, record, &entry); });
}

result_t SerializerBase::ReadFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record,
                                    uint32, uint32* count) {
  return ReadEachField(
      ctx, descriptor, record, FieldTable(descriptor->fields),
      [&](void* target, const SerObjFieldDescriptor& entry) { return ReadField(ctx, target, &entry); }, count);
}

// Offsets count from the record passed in, which for a base part is the part's own address. A
// field at offset 8 in a part at offset 16 lies at byte 24 of the outer record.
result_t SerializerBase::WriteField(SerializerContext& ctx, const void* record, const SerObjFieldDescriptor* entry) {
  return WriteFieldValue(ctx, static_cast<const unsigned char*>(record) + entry->offset, entry);
}

result_t SerializerBase::ReadField(SerializerContext& ctx, void* record, const SerObjFieldDescriptor* entry) {
  return ReadFieldValue(ctx, static_cast<unsigned char*>(record) + entry->offset, entry);
}

result_t SerializerBase::OnError(SerializerContext&, const SerObjDescriptor*, const SerObjFieldDescriptor*,
                                 result_t) {
  return sOk;
}

// Turns a failed lookup into nullptr; the field's memory plays no part in the choice.
const SerObjDescriptor* SerializerBase::GetFieldDescriptor(const void*, const SerObjFieldDescriptor* entry) {
  const SerObjDescriptor* found = nullptr;
  return Failed(ResolveNested(entry, entry->typeId, &found)) ? nullptr : found;
}

// *record is assigned only after creation succeeded, so on failure the caller's pointer keeps its
// value.
result_t SerializerBase::CreateRecord(SerializerContext&, const SerObjDescriptor* descriptor, void** record) {
  if (!descriptor || !descriptor->helper) return errUnspecified;
  void* created = descriptor->helper->Create(nullptr, m_allocator.Get());
  if (!created) return omu::errOutOfMemory;
  *record = created;
  return sOk;
}

// Counterpart of CreateRecord: the helper ends the object while its memory is still held, then the
// memory goes back to the allocator that CreateRecord passed to the helper.
void SerializerBase::DestroyRecord(void* record, const SerObjDescriptor* descriptor) {
  descriptor->helper->Destroy(record);
  m_allocator->Free(record);
}

}  // namespace services
