// Vectors in the storage medium: a child node named by the field, holding the
// elements as values or child nodes named "%04u" of their index, or, for records
// with a key field, by the key's text.
#include <cstdio>
#include <cstring>

#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"

namespace services {

using omu::Failed;
using omu::sOk;
using omu::uint8;

namespace {

// Element names: "0000", "0001", ..., "10000".
class ElementName {
 public:
  explicit ElementName(uint32 index) { std::snprintf(m_text, sizeof(m_text), "%04u", index); }
  const char* c_str() const { return m_text; }

 private:
  // The largest uint32, 4294967295, has ten digits, so twelve characters hold each index and its
  // terminator.
  char m_text[12];
};

// Child node names are first read into a buffer of this many characters; a
// longer name grows it, up to the largest name a node may have.
constexpr uint32 kNodeNameCapacity = 256;
constexpr uint32 kMaxNodeNameLength = 0x100000;

// The name of node's index-th child, whole, in *name. Works with both name
// protocols: a bounded copy reports a cut name with 0x80000044; a size query
// fills the buffer without telling, so a full buffer is asked for the size the
// name needs. A name longer than kMaxNodeNameLength gives 0x80000044.
result_t ReadChildName(omu::IStorage* node, uint32 index, omu::types::string_t* name) {
  uint32 capacity = kNodeNameCapacity;
  for (;;) {
    // The string must really have this many characters before its data is handed out as a buffer.
    // On success it is cut back to the name's own length, or the padding would become part of the
    // name.
    name->resize(capacity);
    uint32 size = capacity;
    const result_t result = node->GetNodeName(index, name->data(), &size);
    // The scan is bounded because a cut name may come back without a terminator.
    const std::size_t length = strnlen(name->data(), capacity);
    // With a buffer of 256, a name of up to 254 characters is accepted at once. A length of 255 or
    // 256 is ambiguous: the name may just fit or may have been cut, so it is looked into further.
    if (result == omu::errBufferTooSmall || (omu::Succeeded(result) && length + 1 >= capacity)) {
      uint32 needed = 0;
      // The size is asked for only after a call that succeeded with a full buffer. A storage that
      // reported the buffer as too small is not asked; the buffer is doubled instead.
      const bool told = result != omu::errBufferTooSmall && omu::Succeeded(node->GetNodeName(index, nullptr, &needed));
      // The full buffer did hold the whole name, for example when the storage answers 256 for a
      // buffer of 256.
      if (told && needed <= capacity) {
        name->resize(static_cast<omu::types::string_t::size_type>(length));
        return sOk;
      }
      if (capacity > kMaxNodeNameLength) return omu::errBufferTooSmall;
      // Both ways make the buffer larger, as a told size is above capacity here, so the loop moves
      // on. Without a told size it goes from 256 to 512, then to 1024. Doubling cannot overflow
      // because of the check above.
      capacity = told ? needed : capacity * 2;
      continue;
    }
    if (Failed(result)) return result;
    name->resize(static_cast<omu::types::string_t::size_type>(length));
    return sOk;
  }
}

// These kinds have elements that are child nodes of the vector's node; for other kinds the
// elements are values in it.
bool IsRecordElementKind(uint32 kind) {
  return kind == omu::serKindEmbedded || kind == omu::serKindObjectPair || kind == omu::serKindHolder;
}

bool IsIdentifierVector(uint32 typeId, uint32 flags) {
  // The comparison with the whole mask requires every container bit to be set, not just one of
  // them.
  return typeId == omu::sertype::Byte && (flags & omu::serFlagContainerMask) == omu::serFlagContainerMask;
}

bool IsStringType(uint32 typeId) { return typeId == omu::sertype::String || typeId == 65; }

// The empty node that a writer appends for a holder or pair element without
// record when the vector's entry has the fixed-array bit: no values, no nodes.
bool IsPlaceholder(omu::IStorage* vectorNode, uint32 index) {
  omu::objptr_t<omu::IStorage> node;
  // A node that cannot be opened is not taken for a placeholder. The element then goes through the
  // ordinary read, where the failure is reported instead of being hidden.
  if (Failed(vectorNode->GetNode(index, node.Ref())) || !node) return false;
  uint32 values = 0;
  uint32 nodes = 0;
  return !Failed(node->GetValuesCount(&values)) && values == 0 && !Failed(node->GetNodesCount(&nodes)) &&
         nodes == 0;
}

// The offset counts from the start of the outermost record, as FindKeyField computes it. Call this
// only with a key whose entry is set, since that guarantees a string at this place. The reference
// serves both for reading the key and for assigning it.
omu::types::string_t& KeyText(void* record, uint32 offset) {
  return *reinterpret_cast<omu::types::string_t*>(static_cast<uint8*>(record) + offset);
}

}  // namespace

// Looks for the key in the record's own fields first and then along its base parts, so a key in
// the derived record wins over one in a base. The result has a null entry when no usable key
// exists, which also covers a null descriptor. The depth limit ends the search should descriptors
// form a cycle.
StorageSerializer::KeyField StorageSerializer::FindKeyField(const SerObjDescriptor* descriptor) const {
  KeyField key;
  uint32 baseOffset = 0;
  for (uint32 depth = 0; descriptor && depth < kMaxNestingDepth; ++depth) {
    const SerObjFieldDescriptor* lastBase = nullptr;
    for (const SerObjFieldDescriptor* entry = descriptor->fields; entry && !entry->IsEndOfTable(); ++entry) {
      if (entry->GetFlags() & omu::serFlagKey) {
        // Only a narrow string can name a node.
        if (IsStringType(entry->typeId)) {
          key.entry = entry;
          key.offset = baseOffset + entry->offset;
        }
        // The first key entry ends the search whatever its type. A key that is not a string
        // therefore gives an empty result, and a string key further down in a base is not used
        // instead.
        return key;
      }
      // When a record has several base parts, the last one in the table is the one that is
      // followed.
      if (entry->GetKind() == omu::serKindBasePart) lastBase = entry;
    }
    if (!lastBase) return key;
    const SerObjDescriptor* base = lastBase->GetNestedDescriptor();
    // A base whose descriptor cannot be found ends the loop with an empty key; it is not an error
    // for the caller.
    if (!base && Failed(FindDescriptor(lastBase->typeId, &base))) base = nullptr;
    // Offsets add up along the chain: a base part at offset 8 whose key lies at offset 16 gives a
    // key offset of 24 in the outer record.
    baseOffset += lastBase->offset;
    descriptor = base;
  }
  return key;
}

// Shared frame of WriteVector and ReadVector. It checks the depth and the helper, opens the
// vector's node, and lets walkElements handle the elements in a nested context. The helper is
// checked before the node is opened, so that a write with a bad entry does not leave an empty node
// behind.
template <class OpenNode, class WalkElements>
result_t StorageSerializer::WalkVector(StorageContext& s, const SerObjFieldDescriptor* entry, OpenNode openNode,
                                       WalkElements walkElements) {
  if (s.depth >= kMaxNestingDepth) return omu::errUnspecified;
  const omu::SerVectorHelper* helper = entry->GetVectorHelper();
  if (!helper) return omu::errInvalidType;
  omu::objptr_t<omu::IStorage> node;
  result_t result = openNode(node.Ref());
  if (Failed(result)) return result;
  // The vector's node is not a record, hence the null descriptor. FindKeyField finds no key for
  // it, so a value read in this context is not taken for a record's key.
  StorageContext vctx = Nested(s, node.Get(), nullptr);
  vctx.field = entry;
  result = walkElements(vctx, helper, IsRecordElementKind(entry->GetKind()));
  // OnError is called with the parent's context and reads the index there, so the failing
  // element's index has to be copied up before the nested context is gone.
  s.index = vctx.index;
  return result;
}

result_t StorageSerializer::WriteVector(SerializerContext& ctx, const char* name, uint32 typeId, const void* vector,
                                        const SerObjFieldDescriptor* entry) {
  StorageContext& s = static_cast<StorageContext&>(ctx);
  return WalkVector(
      s, entry, [&](omu::IStorage** node) { return s.node->AppendNode(name, node); },
      [&](StorageContext& vctx, const omu::SerVectorHelper* helper, bool records) {
        return records ? WriteRecordElements(vctx, vector, helper, entry)
                       : WriteValueElements(vctx, vector, helper, typeId, entry);
      });
}

// Unlike the write, which appends the node, this opens an existing one by name. The failure for a
// missing node is returned unchanged; the field loop turns it into success unless the read is
// strict.
result_t StorageSerializer::ReadVector(SerializerContext& ctx, const char* name, uint32 typeId, void** vector,
                                       const SerObjFieldDescriptor* entry) {
  StorageContext& s = static_cast<StorageContext&>(ctx);
  return WalkVector(
      s, entry, [&](omu::IStorage** node) { return s.node->GetNode(name, node); },
      [&](StorageContext& vctx, const omu::SerVectorHelper* helper, bool records) {
        return records ? ReadRecordElements(vctx, *vector, helper, entry)
                       : ReadValueElements(vctx, *vector, helper, typeId, entry);
      });
}

namespace {

// The value elements are walked through a copy of the entry without the vector
// bit (a vector of identifiers keeps the fixed-array bit, so that each element
// is one 16-byte value), with the element size and the element's name;
// walkField(item, entry) writes or reads one. A failing element's index is kept.
template <class WalkField>
result_t WalkValueElements(StorageContext& vctx, void* vector, const omu::SerVectorHelper* helper, uint32 typeId,
                           const SerObjFieldDescriptor* entry, uint32 count, uint32 itemSize, WalkField walkField) {
  // The entry is const and describes the whole vector, so the changes for a single element are
  // made in a copy.
  omu::SerObjFieldWorkingCopy copy(*entry);
  // Without this the field walk would take each element for a container again and call back into
  // the vector walk instead of handling a value.
  copy.ClearFlags(IsIdentifierVector(typeId, entry->GetFlags()) ? omu::serFlagVector : omu::serFlagContainerMask);
  copy.entry().size = itemSize;
  for (uint32 i = 0; i < count; ++i) {
    const ElementName name(i);
    // The copy now points into the name object of this iteration, so walkField must be done with
    // the name before the iteration ends.
    copy.entry().name = name.c_str();
    void* item = nullptr;
    result_t result = helper->GetItem(vector, i, &item);
    if (!Failed(result)) result = walkField(item, &copy.entry());
    if (Failed(result)) {
      vctx.index = i;
      return result;
    }
  }
  return sOk;
}

}  // namespace

result_t StorageSerializer::WriteValueElements(StorageContext& vctx, const void* vector,
                                               const omu::SerVectorHelper* helper, uint32 typeId,
                                               const SerObjFieldDescriptor* entry) {
  uint32 count = 0;
  uint32 itemSize = 0;
  result_t result = helper->GetSize(vector, &count);
  if (!Failed(result)) result = helper->GetItemSize(&itemSize);
  if (Failed(result)) return result;
  // The const_cast is needed because GetItem takes a vector that is not const; the callback takes
  // each item as const again.
  return WalkValueElements(vctx, const_cast<void*>(vector), helper, typeId, entry, count, itemSize,
                           [&](const void* item, const SerObjFieldDescriptor* field) {
                             // Passing vctx makes WriteValue store the element in the vector's
                             // node instead of the record's node.
                             return WriteFieldValue(vctx, item, field);
                           });
}

// The number of values in the node sets the vector's size, and the elements are then looked up by
// name: three values lead to reads of "0000", "0001" and "0002". In a read that is not strict, a
// name that is missing leaves its element as Resize made it.
result_t StorageSerializer::ReadValueElements(StorageContext& vctx, void* vector, const omu::SerVectorHelper* helper,
                                              uint32 typeId, const SerObjFieldDescriptor* entry) {
  uint32 count = 0;
  uint32 itemSize = 0;
  result_t result = vctx.node->GetValuesCount(&count);
  // A node without values returns before Resize, so the vector keeps the elements it had.
  if (Failed(result) || count == 0) return result;
  result = helper->GetItemSize(&itemSize);
  if (!Failed(result)) result = helper->Resize(vector, count);
  if (Failed(result)) return result;
  return WalkValueElements(vctx, vector, helper, typeId, entry, count, itemSize,
                           [&](void* item, const SerObjFieldDescriptor* field) {
                             return ReadFieldValue(vctx, item, field);
                           });
}

// Gathers once what is the same for all elements of the vector, so that the loops need not look up
// the descriptor and the key for each element.
StorageSerializer::RecordElements::RecordElements(const StorageSerializer& serializer,
                                                  const omu::SerVectorHelper* helper,
                                                  const SerObjFieldDescriptor* entry)
    : copy(*entry) {
  // The remaining flags describe one element. The fixed-array bit survives here, and the loops
  // test it in the original entry.
  copy.ClearFlags(omu::serFlagVector);
  flags = copy.entry().GetFlags();
  kind = flags & omu::serKindMask;
  // A null descriptor is a valid state: FindKeyField answers it with an empty key, and Unmapped
  // reports it to the loops.
  if (Failed(helper->GetItemDescriptor(&itemDescriptor))) itemDescriptor = nullptr;
  itemKey = serializer.FindKeyField(itemDescriptor);
}

bool StorageSerializer::RecordElements::Unmapped() const {
  // Such elements are not walked as embedded records. The loops test this after the holder and
  // pair kinds, which bring a descriptor of their own.
  return (flags & omu::serFlagPointer) || !itemDescriptor;
}

// A holder carries its descriptor itself, while a pair has just an id that must be looked up. A
// failed lookup leaves the record set and the descriptor null, so a caller can tell an unknown
// type from an element without record.
StorageSerializer::ReferredRecord StorageSerializer::FindReferredRecord(uint32 kind, const void* item) const {
  ReferredRecord referred;
  if (kind == omu::serKindHolder) {
    const auto& holder = *static_cast<const omu::detail::AnyDescrPtrBase*>(item);
    referred.record = holder.get_object();
    referred.descriptor = holder.descriptor();
  } else {
    const auto& pair = *static_cast<const omu::SerObjPair*>(item);
    referred.record = pair.object;
    if (referred.record && Failed(FindDescriptor(pair.serializationId, &referred.descriptor)))
      referred.descriptor = nullptr;
  }
  return referred;
}

result_t StorageSerializer::WriteElement(StorageContext& vctx, const char* name, const void* record,
                                         const SerObjDescriptor* descriptor, const KeyField& key) {
  // An element whose key holds "alpha" gets a node named "alpha"; without a key it gets its index,
  // such as "0003".
  const char* nodeName = key.entry ? KeyText(const_cast<void*>(record), key.offset).c_str() : name;
  omu::objptr_t<omu::IStorage> node;
  const result_t appended = vctx.node->AppendNode(nodeName, node.Ref());
  if (Failed(appended)) return appended;
  StorageContext ectx = Nested(vctx, node.Get(), descriptor);
  // The key names the node and is not repeated as a value.
  ectx.writeKeys = key.entry == nullptr;
  return SerializeObject(ectx, record, descriptor);
}

result_t StorageSerializer::WriteRecordElements(StorageContext& vctx, const void* vector,
                                                const omu::SerVectorHelper* helper,
                                                const SerObjFieldDescriptor* entry) {
  uint32 count = 0;
  result_t result = helper->GetSize(vector, &count);
  if (Failed(result)) return result;
  const RecordElements elements(*this, helper, entry);
  for (uint32 i = 0; i < count; ++i) {
    // The index is set before the first step that can fail, so each early return on a failure
    // leaves the failing element's index for WalkVector to copy up.
    vctx.index = i;
    const ElementName name(i);
    void* item = nullptr;
    result = helper->GetItem(const_cast<void*>(vector), i, &item);
    if (Failed(result)) return result;
    if (elements.kind == omu::serKindHolder || elements.kind == omu::serKindObjectPair) {
      const ReferredRecord referred = FindReferredRecord(elements.kind, item);
      if (referred.record) {
        if (!referred.descriptor) return omu::errUnspecified;
        // Elements of one vector may have different record types, so the key is looked up for the
        // type of this element and not taken from the vector's entry.
        result = WriteElement(vctx, name.c_str(), referred.record, referred.descriptor,
                              FindKeyField(referred.descriptor));
      } else if (entry->GetFlags() & omu::serFlagFixedArray) {
        // The placeholder keeps the position. Without the fixed-array bit nothing is appended: of
        // three elements with an empty second one, the nodes "0000" and "0002" remain, and a read
        // then makes a vector of two.
        omu::objptr_t<omu::IStorage> placeholder;
        result = vctx.node->AppendNode(name.c_str(), placeholder.Ref());
      }
    } else if (elements.Unmapped()) {
      // The condition is the same for every element, so the whole vector ends here with success at
      // its first element. The index is reset because no element has failed.
      vctx.index = kNoElementIndex;
      return sOk;
    } else {
      result = WriteElement(vctx, name.c_str(), item, elements.itemDescriptor, elements.itemKey);
    }
    if (Failed(result)) return result;
  }
  vctx.index = kNoElementIndex;
  return sOk;
}

result_t StorageSerializer::ReadElement(StorageContext& vctx, uint32 index, void* record,
                                        const SerObjDescriptor* descriptor, const KeyField& key, const char* name) {
  omu::objptr_t<omu::IStorage> node;
  // The node is opened by position, because its name may be a key's text and not its index.
  result_t result = vctx.node->GetNode(index, node.Ref());
  if (Failed(result)) return result;
  StorageContext ectx = Nested(vctx, node.Get(), descriptor);
  // ReadValue then skips the key field, for which the writer stored no value.
  ectx.writeKeys = key.entry == nullptr;
  // The addresses are those of local parameters, so the walk fills the element in place and cannot
  // exchange the vector's own pointer to it. A missing part inside the element does not fail the
  // vector unless the read is strict.
  result = Tolerate(vctx, DeserializeObject(ectx, &record, &descriptor));
  // The node's name becomes the key. This follows the walk, so nothing read from the node can
  // replace it.
  if (!Failed(result) && key.entry) KeyText(record, key.offset).assign(name);
  return result;
}

result_t StorageSerializer::ReadRecordElements(StorageContext& vctx, void* vector, const omu::SerVectorHelper* helper,
                                               const SerObjFieldDescriptor* entry) {
  uint32 count = 0;
  result_t result = vctx.node->GetNodesCount(&count);
  if (Failed(result) || count == 0) return result;
  // Each child node stands for one element, placeholders included, so the node count is the
  // vector's size.
  result = helper->Resize(vector, count);
  if (Failed(result)) return result;
  RecordElements elements(*this, helper, entry);
  // ReadRecord passes this on as namedByKey, which makes ReadValue skip a key that the writer used
  // as the node's name.
  vctx.referredItems = elements.kind == omu::serKindHolder || elements.kind == omu::serKindObjectPair;
  omu::types::string_t nameBuffer;
  for (uint32 i = 0; i < count; ++i) {
    vctx.index = i;
    result = ReadChildName(vctx.node, i, &nameBuffer);
    if (Failed(result)) return result;
    // The pointer is valid until the next iteration, when ReadChildName resizes the buffer.
    const char* name = nameBuffer.c_str();
    void* item = nullptr;
    result = helper->GetItem(vector, i, &item);
    if (Failed(result)) return result;
    if (elements.kind == omu::serKindHolder || elements.kind == omu::serKindObjectPair) {
      // A placeholder stands for an element without record, also for a strict read.
      if ((entry->GetFlags() & omu::serFlagFixedArray) && IsPlaceholder(vctx.node, i)) continue;
      // ReadRecord opens its node by the entry's name, so the copy has to carry the child's real
      // name, which may be a key's text and not the index.
      elements.copy.entry().name = name;
      result = ReadPlainValue(vctx, &item, &elements.copy.entry());
      if (Failed(result)) return result;
      // The record's type may be known only after the read, so the record and its key are looked
      // up now and not before it.
      const ReferredRecord referred = FindReferredRecord(elements.kind, item);
      const KeyField key = FindKeyField(referred.descriptor);
      // Puts back the key that WriteElement left out of the node, using the name that it gave the
      // node.
      if (referred.record && key.entry) KeyText(referred.record, key.offset).assign(name);
    } else if (elements.Unmapped()) {
      vctx.index = kNoElementIndex;
      return sOk;
    } else {
      result = ReadElement(vctx, i, item, elements.itemDescriptor, elements.itemKey, name);
      if (Failed(result)) return result;
    }
  }
  vctx.index = kNoElementIndex;
  return sOk;
}

}  // namespace services
