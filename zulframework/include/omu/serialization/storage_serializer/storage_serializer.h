// services::StorageSerializer: maps a described record onto a node of a storage
// tree (omu::IStorage) and reads it back, through the walker
// (services::SerializerBase).
//
// Layout of a record at node N: "unique_id" (tag 9, unless records carry none),
// every plain field as a value named by the field, the "_enabled",
// "_initialized" and "_type" companions as values, embedded records, holders
// and pairs as child nodes named by the field (a holder or pair without record
// has none), base parts in N itself, byte vectors and arrays as one value, and
// vectors as a child node named by the field whose elements are named "%04u" of
// their index (values, or child nodes for records), or, for records with a key
// field, child nodes named by the key's text without the key as a value. A
// vector of 16-byte identifiers is such a node with one 16-byte value per element.
//
// What the storage lacks is tolerated (0x80010102, 0x80010103 leave the field
// untouched) unless reading strictly. A record type named by a node must be
// the declared one or derive from it, and nesting is bounded. Values and nodes
// written before a failure stay; the serializer never removes what it wrote.
// The serializer keeps only its locator's services, so one instance may serve
// several threads with different storages.
#pragma once

#include "omu/rtl/objbase.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"
#include "omu/serialization/walker/serializer_base.h"

namespace services {

// The context words of the storage medium.
struct StorageContext : SerializerContext {
  omu::IStorage* node = nullptr;          // the node of this level
  bool writeKeys = true;                  // key fields are values at this level
  omu::IErrorInfo** errorSlot = nullptr;  // null: the caller wants no error objects
  // A vector node whose item nodes hold the records of holder or pair elements.
  bool referredItems = false;
  // Such an item node: the key field of its record names the node and is no value.
  bool namedByKey = false;
};

class StorageSerializer final
    : public omu::SimpleObjectBase<omu::StoreServiceStrategy, omu::IStorageSerializer, omu::IStorageSerializer2>,
      public SerializerBase {
 public:
  StorageSerializer(omu::IServiceLocator* locator, omu::IStructMetaInfoRegistry* registry, bool useLocatorRegistry);

  // omu::IStorageSerializer
  result_t Serialize(const omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage) override;
  result_t Serialize(omu::IStorage* storage, const void* record, const SerObjDescriptor* descriptor) override;
  result_t Deserialize(omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage) override;
  result_t Deserialize(omu::IStorage* storage, void** record, const SerObjDescriptor* descriptor) override;

  // omu::IStorageSerializer2
  result_t Serialize(const omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage, uint32 flags,
                     omu::IErrorInfo** error) override;
  result_t Deserialize(omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage, uint32 flags,
                       omu::IErrorInfo** error) override;

  // The walker's hooks in this medium.
  result_t WriteValue(SerializerContext& ctx, const char* name, uint32 typeId, const variant_t* value,
                      const SerObjFieldDescriptor* field) override;
  result_t ReadValue(SerializerContext& ctx, const char* name, uint32 typeId, variant_t* value,
                     const SerObjFieldDescriptor* field) override;
  result_t WriteRecord(SerializerContext& ctx, const char* name, uint32 typeId, const void* record,
                       const SerObjDescriptor* descriptor, uint32 mode) override;
  result_t ReadRecord(SerializerContext& ctx, const char* name, uint32 typeId, void** record,
                      const SerObjDescriptor** descriptor, const SerObjFieldDescriptor* field, uint32 mode) override;
  result_t WriteVector(SerializerContext& ctx, const char* name, uint32 typeId, const void* vector,
                       const SerObjFieldDescriptor* field) override;
  result_t ReadVector(SerializerContext& ctx, const char* name, uint32 typeId, void** vector,
                      const SerObjFieldDescriptor* field) override;
  result_t WriteCustomField(SerializerContext& ctx, const void* field, const SerObjFieldDescriptor* entry) override;
  result_t ReadCustomField(SerializerContext& ctx, void** field, const SerObjFieldDescriptor* entry) override;
  result_t EndReadFields(SerializerContext& ctx, result_t result) override;
  result_t OnError(SerializerContext& ctx, const SerObjDescriptor* descriptor, const SerObjFieldDescriptor* entry,
                   result_t result) override;

 private:
  // A record's key field and its offset in the record.
  struct KeyField {
    const SerObjFieldDescriptor* entry = nullptr;
    uint32 offset = 0;
  };

  result_t WriteTop(const void* record, const SerObjDescriptor* descriptor, omu::IStorage* storage, uint32 flags,
                    omu::IErrorInfo** errorSlot);
  result_t ReadTop(void** record, const SerObjDescriptor** descriptor, omu::IStorage* storage, uint32 flags,
                   omu::IErrorInfo** errorSlot);
  result_t ReadIntoHolder(omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage, uint32 flags,
                          omu::IErrorInfo** errorSlot);
  StorageContext Nested(StorageContext& parent, omu::IStorage* node, const SerObjDescriptor* descriptor);
  result_t Tolerate(const StorageContext& ctx, result_t result) const;
  KeyField FindKeyField(const SerObjDescriptor* descriptor) const;

  // What every element of a vector of records shares: the entry without the
  // vector bit, its flags and kind, and the element type's descriptor (null when
  // unknown) with its key field.
  struct RecordElements {
    RecordElements(const StorageSerializer& serializer, const omu::SerVectorHelper* helper,
                   const SerObjFieldDescriptor* entry);
    // Vectors of record pointers, and records of no known type, are not mapped onto trees.
    bool Unmapped() const;

    omu::SerObjFieldWorkingCopy copy;
    uint32 flags;
    uint32 kind;
    const SerObjDescriptor* itemDescriptor = nullptr;
    KeyField itemKey;
  };

  // The record a holder or pair element refers to, and its descriptor (null when unknown).
  struct ReferredRecord {
    void* record = nullptr;
    const SerObjDescriptor* descriptor = nullptr;
  };
  ReferredRecord FindReferredRecord(uint32 kind, const void* item) const;

  // Checks the nesting and the vector helper, opens the vector's node with
  // openNode(IStorage**) and walks its elements with
  // walkElements(StorageContext&, helper, bool records) in a context of their own.
  template <class OpenNode, class WalkElements>
  result_t WalkVector(StorageContext& s, const SerObjFieldDescriptor* entry, OpenNode openNode,
                      WalkElements walkElements);
  result_t WriteValueElements(StorageContext& vctx, const void* vector, const omu::SerVectorHelper* helper,
                              uint32 typeId, const SerObjFieldDescriptor* entry);
  result_t ReadValueElements(StorageContext& vctx, void* vector, const omu::SerVectorHelper* helper, uint32 typeId,
                             const SerObjFieldDescriptor* entry);
  result_t WriteRecordElements(StorageContext& vctx, const void* vector, const omu::SerVectorHelper* helper,
                               const SerObjFieldDescriptor* entry);
  result_t ReadRecordElements(StorageContext& vctx, void* vector, const omu::SerVectorHelper* helper,
                              const SerObjFieldDescriptor* entry);
  result_t WriteElement(StorageContext& vctx, const char* name, const void* record,
                        const SerObjDescriptor* descriptor, const KeyField& key);
  result_t ReadElement(StorageContext& vctx, uint32 index, void* record, const SerObjDescriptor* descriptor,
                       const KeyField& key, const char* name);
};

}  // namespace services
