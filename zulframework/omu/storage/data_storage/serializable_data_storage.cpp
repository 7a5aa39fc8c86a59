/*
 * Keeps records as child nodes of one storage, one node per key, with the key converted to a node
 * name and the content handled by the storage serializer. Init has to succeed first, since the
 * other calls use the storage and serializer without checking them. Those calls take the same lock
 * before touching the storage, so a lookup and the change that follows it run as one step.
 */
#include "omu/storage/data_storage/serializable_data_storage.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/storage/data_storage/serializable_data_storage_enum.h"
#include "record_nodes.h"

namespace omu {

result_t SerializableDataStorage::Init(IStorage* storage) {
  m_storage = storage;
  return GetServiceLocator()->GetInterface(OMU_UUID_OF(IStorageSerializer), kStorageSerializerKey,
                                           m_serializer.RefVoid());
}

result_t SerializableDataStorage::Load(const char16_t* name, uint32 length, detail::AnyDescrPtrBase& record) {
  sync::CriticalSectionGuard guard(m_lock);
  types::string_t nodeName;
  result_t result = data_storage::NodeNameOfKey(name, length, &nodeName);
  if (Failed(result)) return result;
  objptr_t<IStorage> node;
  result = m_storage->GetNode(nodeName.c_str(), node.Ref());
  if (Failed(result)) return result;
  return m_serializer->Deserialize(record, node.Get());
}

// Replaces rather than merges: an existing node is removed with its children before a new one is
// appended, so nothing of the old record mixes with the new.
result_t SerializableDataStorage::Save(const char16_t* name, uint32 length, const detail::AnyDescrPtrBase& record) {
  sync::CriticalSectionGuard guard(m_lock);
  types::string_t nodeName;
  result_t result = data_storage::NodeNameOfKey(name, length, &nodeName);
  if (Failed(result)) return result;
  {
    objptr_t<IStorage> existing;
    if (Succeeded(m_storage->GetNode(nodeName.c_str(), existing.Ref()))) {
      // Drops the reference taken for the existence test before the node is removed.
      existing = nullptr;
      result = data_storage::RemoveNodeTree(m_storage.Get(), nodeName.c_str());
      if (Failed(result)) return result;
    }
  }
  objptr_t<IStorage> node;
  result = m_storage->AppendNode(nodeName.c_str(), node.Ref());
  if (Failed(result)) return result;
  result = m_serializer->Serialize(record, node.Get());
  if (Failed(result)) {
    // A failed write should leave no partial record, so the new node is removed again. The result
    // of that removal is ignored and the caller gets the serializer's error; the previous record
    // is already gone by then.
    node = nullptr;
    data_storage::RemoveNodeTree(m_storage.Get(), nodeName.c_str());
  }
  return result;
}

result_t SerializableDataStorage::Remove(const char16_t* name, uint32 length) {
  sync::CriticalSectionGuard guard(m_lock);
  types::string_t nodeName;
  const result_t result = data_storage::NodeNameOfKey(name, length, &nodeName);
  if (Failed(result)) return result;
  return data_storage::RemoveNodeTree(m_storage.Get(), nodeName.c_str());
}

// Answers only sOk or sFalse, and an invalid key or a failed lookup counts as not contained.
// Callers need to compare with sOk.
result_t SerializableDataStorage::Contains(const char16_t* name, uint32 length) {
  sync::CriticalSectionGuard guard(m_lock);
  types::string_t nodeName;
  if (Failed(data_storage::NodeNameOfKey(name, length, &nodeName))) return sFalse;
  objptr_t<IStorage> node;
  return Succeeded(m_storage->GetNode(nodeName.c_str(), node.Ref())) ? sOk : sFalse;
}

result_t SerializableDataStorage::CreateEnumerator(ISerializableDataStorageEnumerator** out) {
  if (!out) return errInvalidArgument;
  sync::CriticalSectionGuard guard(m_lock);
  *out = nullptr;
  using Enumerator = Object<SerializableDataStorageEnum, LocatorObjectFactory>;
  Enumerator* enumerator = nullptr;
  const result_t result = Enumerator::CreateInstance(GetServiceLocator(), &enumerator);
  if (Failed(result)) return result;
  // The enumerator is bound to this storage before it is handed out; if creation fails, *out stays
  // null.
  enumerator->Init(this);
  *out = enumerator;
  return sOk;
}

// Stops at the first failure, and nodes removed up to then stay removed.
result_t SerializableDataStorage::Clear() {
  sync::CriticalSectionGuard guard(m_lock);
  uint32 count = 0;
  result_t result = m_storage->GetNodesCount(&count);
  if (Failed(result)) return result;
  for (uint32 i = 0; i < count; ++i) {
    types::string_t nodeName;
    data_storage::NameFailure failure = data_storage::NameFailure::kNone;
    // Index 0 is read each time because the removal moves the later nodes forward. With a, b and
    // c, using i would remove a, then c, and miss b.
    result = data_storage::ReadChildName(m_storage.Get(), 0, &nodeName, &failure);
    if (Failed(result)) return result;
    result = data_storage::RemoveNodeTree(m_storage.Get(), nodeName.c_str());
    if (Failed(result)) return result;
  }
  return sOk;
}

}  // namespace omu
