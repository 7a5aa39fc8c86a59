/*
 * Walks the child nodes of the owner's storage as a list of records, using a cursor that starts
 * before the first one. Next has to move the cursor onto a record before GetName or GetObject can
 * read it. The owner's lock is held for one call at a time, so the storage can change between a
 * Next and the read that follows.
 */
#include "omu/storage/data_storage/serializable_data_storage_enum.h"

#include "omu/result_codes.h"
#include "record_nodes.h"

namespace omu {

void SerializableDataStorageEnum::Init(SerializableDataStorage* owner) { m_owner = owner; }

result_t SerializableDataStorageEnum::Reset() {
  sync::CriticalSectionGuard guard(m_owner->lock());
  m_cursor = kBeforeFirst;
  return sOk;
}

result_t SerializableDataStorageEnum::Next() {
  sync::CriticalSectionGuard guard(m_owner->lock());
  uint32 count = 0;
  if (Failed(m_owner->storage()->GetNodesCount(&count))) return errUnspecified;
  // Past the last record the cursor stays put, so that it never wraps round.
  if (m_cursor == kBeforeFirst || m_cursor < count) ++m_cursor;
  // With 2 records, a step from 1 to 2 gives sFalse, and repeated calls then leave the cursor at
  // 2.
  return m_cursor < count ? sOk : sFalse;
}

result_t SerializableDataStorageEnum::GetName(types::u16string_t* name) {
  if (!name) return errInvalidArgument;
  sync::CriticalSectionGuard guard(m_owner->lock());
  if (m_cursor == kBeforeFirst) return errInvalidIndex;
  types::string_t nodeName;
  data_storage::NameFailure failure = data_storage::NameFailure::kNone;
  const result_t result = data_storage::ReadChildName(m_owner->storage(), m_cursor, &nodeName, &failure);
  // The kNoName failure is reported as a bad position; other failures keep their own code.
  if (failure == data_storage::NameFailure::kNoName) return errInvalidIndex;
  if (Failed(result)) return result;
  *name = data_storage::KeyOfNodeName(nodeName);
  return sOk;
}

result_t SerializableDataStorageEnum::GetObject(types::u16string_t* name, detail::AnyDescrPtrBase& record) {
  sync::CriticalSectionGuard guard(m_owner->lock());
  if (m_cursor == kBeforeFirst) return errInvalidIndex;
  objptr_t<IStorage> node;
  if (Failed(m_owner->storage()->GetNode(m_cursor, node.Ref()))) return errInvalidIndex;
  if (name) {
    types::string_t nodeName;
    const result_t result = data_storage::ReadOwnName(node.Get(), &nodeName);
    if (Failed(result)) return result;
    *name = data_storage::KeyOfNodeName(nodeName);
  }
  // The name is already filled in by now, so it can be set even when this call fails.
  return m_owner->serializer()->Deserialize(record, node.Get());
}

}  // namespace omu
