// services::SerializerBase: the one algorithm that turns a described record into
// a sequence of named, typed values and nested records, and back.
//
// It decides the order of fields, how each flag and kind becomes values, which
// companion values are added ("unique_id", "<name>_enabled",
// "<name>_initialized", "<name>_type"), how nested record types are resolved
// through the descriptor registries and which failures end a walk. It knows
// nothing of the medium: the binary and the storage serializers derive from it
// and fill the hooks (write a value, open a nested record, write a vector). Every
// operation is virtual and the walker calls each one through the table, so a
// serializer may replace any of them.
//
// Results: 0x80000057 (a type id of 66 or more) counts as success in the field
// loops; reading tolerates 0x80010102, 0x80010103, 0x8000004c and 0x80000057
// unless the context is strict; a positive result (1) is neither counted nor an
// error. The first failing field ends its record after OnError, and the failure
// travels up through every enclosing record.
//
// Values handed to WriteValue point at the record's memory (reference tags) for
// fields; the hooks must not keep them. A serializer holds no state between
// calls except its three interfaces, so one instance may serve several threads.
#pragma once

#include "omu/allocator.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/descriptor/serobj.h"
#include "omu/serialization/walker/serializer_context.h"
#include "omu/service_locator.h"
#include "omu/types/variant.h"

namespace services {

using omu::result_t;
using omu::SerObjDescriptor;
using omu::SerObjFieldDescriptor;
using omu::uint32;
using omu::types::variant_t;

class SerializerBase {
 public:
  // Takes the locator's allocator and, with useLocatorRegistry, its descriptor
  // provider; registry (may be null) is asked first for descriptors.
  SerializerBase(omu::IServiceLocator* locator, omu::IStructMetaInfoRegistry* registry, bool useLocatorRegistry);
  SerializerBase(const SerializerBase&) = delete;
  SerializerBase& operator=(const SerializerBase&) = delete;

  // Slot 0: "unique_id" (unless ctx.noUniqueId), then the fields.
  virtual result_t SerializeObject(SerializerContext& ctx, const void* record, const SerObjDescriptor* descriptor);
  // Slot 1: reads "unique_id"; with *descriptor null the type comes from it.
  virtual result_t DeserializeObject(SerializerContext& ctx, void** record, const SerObjDescriptor** descriptor);
  // Slots 2 to 9: the medium's hooks.
  virtual result_t WriteValue(SerializerContext& ctx, const char* name, uint32 typeId, const variant_t* value,
                              const SerObjFieldDescriptor* field) = 0;
  virtual result_t ReadValue(SerializerContext& ctx, const char* name, uint32 typeId, variant_t* value,
                             const SerObjFieldDescriptor* field) = 0;
  virtual result_t WriteRecord(SerializerContext& ctx, const char* name, uint32 typeId, const void* record,
                               const SerObjDescriptor* descriptor, uint32 mode) = 0;
  virtual result_t ReadRecord(SerializerContext& ctx, const char* name, uint32 typeId, void** record,
                              const SerObjDescriptor** descriptor, const SerObjFieldDescriptor* field,
                              uint32 mode) = 0;
  virtual result_t WriteVector(SerializerContext& ctx, const char* name, uint32 typeId, const void* vector,
                               const SerObjFieldDescriptor* field) = 0;
  virtual result_t ReadVector(SerializerContext& ctx, const char* name, uint32 typeId, void** vector,
                              const SerObjFieldDescriptor* field) = 0;
  virtual result_t WriteCustomField(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry) = 0;
  virtual result_t ReadCustomField(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) = 0;
  // Slots 10 to 17: hooks around the walk; Begin does nothing, End returns its result.
  virtual result_t BeginSerialize(SerializerContext& ctx);
  virtual result_t EndSerialize(SerializerContext& ctx, result_t result);
  virtual result_t BeginDeserialize(SerializerContext& ctx);
  virtual result_t EndDeserialize(SerializerContext& ctx, result_t result);
  virtual result_t BeginWriteFields(SerializerContext& ctx);
  virtual result_t EndWriteFields(SerializerContext& ctx, result_t result);
  virtual result_t BeginReadFields(SerializerContext& ctx);
  virtual result_t EndReadFields(SerializerContext& ctx, result_t result);
  // Slot 18: every field of the table in order.
  virtual result_t WriteFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, const void* record,
                               uint32 mode);
  // Slot 19: creates the record when *record is null, then every field; *count
  // (may be null) receives the number of fields read.
  virtual result_t ReadFields(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record,
                              uint32 mode, uint32* count);
  // Slots 20 to 27: one field, its value, its plain value by kind, its typed value.
  virtual result_t WriteField(SerializerContext& ctx, const void* record, const SerObjFieldDescriptor* entry);
  virtual result_t WriteFieldValue(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry);
  virtual result_t ReadField(SerializerContext& ctx, void* record, const SerObjFieldDescriptor* entry);
  virtual result_t ReadFieldValue(SerializerContext& ctx, void* field, const SerObjFieldDescriptor* entry);
  virtual result_t WritePlainValue(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry);
  virtual result_t ReadPlainValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry);
  virtual result_t WriteTypedValue(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry);
  virtual result_t ReadTypedValue(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry);
  // Slot 28: a failure of entry in a record of descriptor; returns 0.
  virtual result_t OnError(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                           const SerObjFieldDescriptor* entry, result_t result);
  // Slot 29: the descriptor of the record a pointer element points at: the
  // entry's nested descriptor or the one of its type id; null when unknown.
  virtual const SerObjDescriptor* GetFieldDescriptor(const void* value, const SerObjFieldDescriptor* entry);
  // Slot 30: a new default record of descriptor's type from the serializer's allocator.
  virtual result_t CreateRecord(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record);

  virtual ~SerializerBase();

 protected:
  // A serializer can resolve record types: it has an explicit registry, or the
  // locator's provider may be asked.
  bool HasDescriptorSource() const;
  // The explicit registry first, then the locator's provider; 0x8000004c otherwise.
  result_t FindDescriptor(uint32 serializationId, const SerObjDescriptor** out) const;
  // True when the record type of descriptor is baseId or has it among its base
  // parts, at any depth.
  bool DerivesFrom(const SerObjDescriptor* descriptor, uint32 baseId) const;
  // The record type that a holder, pair or pointer entry declares for the
  // records it may hold; 0 when it declares none (value type ids, any-value fields).
  static uint32 DeclaredBase(const SerObjFieldDescriptor* entry);

  // The allocator of records created while reading (may be null).
  omu::IAllocator* RecordAllocator() const { return m_allocator.Get(); }
  // Destroys a record created while reading and frees it through RecordAllocator().
  void DestroyRecord(void* record, const SerObjDescriptor* descriptor);

  // The record and type a read fills for a holder; when the read ends, also by
  // an exception, a record created for an empty holder is handed to it with
  // RecordAllocator() (the holder owns what was created for it, also a partly
  // read record). REQUIRES: the holder outlives this object.
  class HolderHandOver {
   public:
    HolderHandOver(omu::detail::AnyDescrPtrBase& holder, const SerObjDescriptor* descriptor,
                   omu::IAllocator* allocator) noexcept
        : m_holder(holder), m_allocator(allocator), m_object(holder.get_object()), m_descriptor(descriptor) {}
    HolderHandOver(const HolderHandOver&) = delete;
    HolderHandOver& operator=(const HolderHandOver&) = delete;
    ~HolderHandOver() {
      if (!m_holder.get_object() && m_object) m_holder.attach_object(m_object, m_descriptor, m_allocator);
    }
    void** object() noexcept { return &m_object; }
    const SerObjDescriptor** descriptor() noexcept { return &m_descriptor; }

   private:
    omu::detail::AnyDescrPtrBase& m_holder;
    omu::IAllocator* m_allocator;
    void* m_object;
    const SerObjDescriptor* m_descriptor;
  };

  // The raw-pointer read of both media: read(&object, &type) reads into *record
  // (descriptor's type) or into a record it creates; when it fails, also by an
  // exception, a record created here is destroyed again, since nobody else
  // could free it.
  template <class Read>
  result_t ReadIntoRawRecord(void** record, const SerObjDescriptor* descriptor, Read read) {
    RawRecordRead raw(*this, *record, descriptor);
    const result_t result = read(&raw.object, &raw.type);
    if (omu::Failed(result)) return result;
    *record = raw.Keep();
    return omu::sOk;
  }

  // The field loops of WriteFields and ReadFields over any run of fields (a
  // field table, or a serializer's precomputed form of one), with their result
  // rules. FieldEntry(field) must give each element's table entry; one(field)
  // writes, one(record, field) reads one field. Defined in
  // walker/field_loops.h beside the serialization sources.
  template <class Fields, class One>
  result_t WriteEachField(SerializerContext& ctx, const SerObjDescriptor* descriptor, const Fields& fields, One one);
  template <class Fields, class One>
  result_t ReadEachField(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record,
                         const Fields& fields, One one, uint32* count);

 private:
  result_t WriteAnyValue(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry);
  result_t ReadAnyValue(SerializerContext& ctx, void* field, const SerObjFieldDescriptor* entry);
  result_t WriteOptionalValue(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry,
                              uint32 flags);
  result_t ReadOptionalValue(SerializerContext& ctx, void* field, const SerObjFieldDescriptor* entry, uint32 flags);
  // The state of ReadIntoRawRecord: destroys a record created for it unless kept.
  struct RawRecordRead {
    RawRecordRead(SerializerBase& owner, void* given, const SerObjDescriptor* descriptor) noexcept
        : owner(owner), given(given), object(given), type(descriptor) {}
    RawRecordRead(const RawRecordRead&) = delete;
    RawRecordRead& operator=(const RawRecordRead&) = delete;
    ~RawRecordRead() {
      if (!given && object) owner.DestroyRecord(object, type);
    }
    void* Keep() noexcept {
      given = object;
      return object;
    }
    SerializerBase& owner;
    void* given;
    void* object;
    const SerObjDescriptor* type;
  };

  result_t ResolveNested(const SerObjFieldDescriptor* entry, uint32 typeId, const SerObjDescriptor** out) const;
  bool DerivesFrom(const SerObjDescriptor* descriptor, uint32 baseId, uint32 depth) const;

  omu::objptr_t<omu::IMetaInfoProvider> m_locatorProvider;
  omu::objptr_t<omu::IAllocator> m_allocator;
  omu::objptr_t<omu::IStructMetaInfoRegistry> m_registry;
  bool m_useLocatorRegistry;
};

}  // namespace services
