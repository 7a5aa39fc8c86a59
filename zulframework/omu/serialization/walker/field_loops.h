// The field loops of services::SerializerBase: the walk over the fields of one
// record with the walker's result rules, shared by the walker's own
// WriteFields/ReadFields (over the field table) and by serializers that walk a
// precomputed form of the table.
//
// Writing: 0x80000057 counts as success; the first failure ends the record
// after OnError. Reading: a missing record is created first; a field that
// answers 0 is counted; the tolerated failures (0x80010102, 0x80010103,
// 0x8000004c, 0x80000057) pass unless the context is strict; the first other
// failure ends the record after OnError; a positive result is neither counted
// nor an error.
#pragma once

#include "omu/serialization/walker/serializer_base.h"

namespace services {

// The entries of a field table up to its end entry (none for a null table).
class FieldTable {
 public:
  explicit FieldTable(const SerObjFieldDescriptor* fields) : m_fields(fields) {}

  class Iterator {
   public:
    explicit Iterator(const SerObjFieldDescriptor* at) : m_at(at && !at->IsEndOfTable() ? at : nullptr) {}
    const SerObjFieldDescriptor& operator*() const { return *m_at; }
    Iterator& operator++() {
      ++m_at;
      if (m_at->IsEndOfTable()) m_at = nullptr;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

   private:
    const SerObjFieldDescriptor* m_at;
  };

  Iterator begin() const { return Iterator(m_fields); }
  Iterator end() const { return Iterator(nullptr); }

 private:
  const SerObjFieldDescriptor* m_fields;
};

inline const SerObjFieldDescriptor* FieldEntry(const SerObjFieldDescriptor& entry) { return &entry; }

// Codes that a non-strict read turns into 0 without counting the field.
inline bool IsToleratedReadFailure(result_t result) {
  return result == omu::errFileNotFound || result == omu::errPathNotFound || result == omu::errNotFound ||
         result == omu::errMethodNotFound;
}

template <class Fields, class One>
result_t SerializerBase::WriteEachField(SerializerContext& ctx, const SerObjDescriptor* descriptor,
                                        const Fields& fields, One one) {
  result_t result = BeginWriteFields(ctx);
  if (omu::Failed(result)) return result;
  for (const auto& field : fields) {
    const SerObjFieldDescriptor* entry = FieldEntry(field);
    ctx.field = entry;
    ctx.index = kNoElementIndex;
    result = one(field);
    if (result == omu::errMethodNotFound) result = omu::sOk;
    if (omu::Failed(result)) {
      OnError(ctx, descriptor, entry, result);
      break;
    }
  }
  return EndWriteFields(ctx, result);
}

template <class Fields, class One>
result_t SerializerBase::ReadEachField(SerializerContext& ctx, const SerObjDescriptor* descriptor, void** record,
                                       const Fields& fields, One one, uint32* count) {
  if (!*record) {
    const result_t created = CreateRecord(ctx, descriptor, record);
    if (omu::Failed(created)) return created;
  }
  result_t result = BeginReadFields(ctx);
  if (omu::Failed(result)) return result;
  uint32 read = 0;
  for (const auto& field : fields) {
    const SerObjFieldDescriptor* entry = FieldEntry(field);
    ctx.field = entry;
    ctx.index = kNoElementIndex;
    result = one(*record, field);
    if (result == omu::sOk) {
      ++read;
    } else if (omu::Failed(result)) {
      if (!ctx.strict && IsToleratedReadFailure(result)) {
        result = omu::sOk;
        continue;
      }
      OnError(ctx, descriptor, entry, result);
      break;
    }
  }
  if (count) *count = read;
  const result_t ended = EndReadFields(ctx, result);
  return omu::Failed(ended) ? ended : omu::sOk;
}

}  // namespace services
