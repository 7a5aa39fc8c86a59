// Described records for the field kinds and paths that no table of the system
// uses: object pairs (alone and in vectors, with the empty-node placeholder
// bit), pointer and indirection flags, custom field handlers, vectors of record
// pointers, vectors of kind 0x50000 and holder vectors. Include after
// serializer_fixture.h from one source file per binary.
//
// OwnedPair is an omu::SerObjPair that owns its record as a pair read by the
// serializers does (destroyed through its type's helper, freed with its
// allocator); PointerList does not own the records its pointers point at: the
// test frees what a read created (FreeCreated).
#pragma once

#include <cstring>

#include "omu/serialization/descriptor/field_handler.h"
#include "omu/serialization/storage/istorage.h"
#include "serializer_fixture.h"

namespace serfix {

// The descriptor of a fixture record type by serialization id (null when unknown).
inline const omu::SerObjDescriptor* KnownDescriptor(uint32 id) {
  for (const omu::SerObjDescriptor* d : {&Animal::serObjDescriptor, &Dog::serObjDescriptor,
                                         &Item::serObjDescriptor, &VersionNumber::serObjDescriptor})
    if (d->serializationId == id) return d;
  return nullptr;
}

// An object pair that owns its record; copies clone it on the process heap.
struct OwnedPair : omu::SerObjPair {
  OwnedPair() : SerObjPair{nullptr, 0, nullptr} {}
  OwnedPair(const OwnedPair& other) : OwnedPair() { *this = other; }
  OwnedPair& operator=(const OwnedPair& other) {
    if (this == &other) return *this;
    Reset();
    if (other.object) Take(KnownDescriptor(other.serializationId)->helper->Create(other.object, omu::AllocStd::Instance()),
                           other.serializationId);
    return *this;
  }
  ~OwnedPair() { Reset(); }

  // Takes record (made with the process-heap allocator) of type id.
  void Take(void* record, uint32 id) {
    Reset();
    object = record;
    serializationId = id;
    allocator = omu::AllocStd::Instance();
    allocator->AddRef();
  }
  void Reset() {
    if (object && allocator) {
      KnownDescriptor(serializationId)->helper->Destroy(object);
      allocator->Free(object);
    }
    object = nullptr;
    if (allocator) allocator->Release();
    allocator = nullptr;
  }
  template <class T>
  T* As() const {
    return serializationId == T::serObjId ? static_cast<T*>(object) : nullptr;
  }
};

// A pair of declared base type Animal, then a plain field.
struct PairField {
  OwnedPair pair;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000050);
};

// Vectors of pairs and holders; the "Slots" forms carry the placeholder bit
// 0x4000, which keeps an empty node for an element without record.
struct PairList {
  vector_t<OwnedPair> pairs;
  vector_t<OwnedPair> pairSlots;
  vector_t<omu::anydescrptr_t<void>> holders;
  vector_t<omu::anydescrptr_t<void>> holderSlots;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000051);
};

// Pointer fields (flag 0x10) and fields behind an indirection (0x8000).
struct Pointers {
  uint32* number = nullptr;
  string_t* text = nullptr;
  VersionNumber* version = nullptr;  // a record pointer, type through the registry
  VersionNumber* typed = nullptr;    // a record pointer, type through its type info
  vector_t<uint32>* numbers = nullptr;
  string_t* name = nullptr;
  OMU_SEROBJ_RECORD(0x5e000052);
};

// A 32-bit field that a handler stores as "<n> degrees": in the binary stream
// as its 4 bytes, most significant first; in storage trees as a narrow string
// value named "temperature_text".
class TemperatureHandler final : public omu::SerObjFieldHandler {
 public:
  constexpr TemperatureHandler() = default;
  omu::result_t WriteBinary(const void* field, omu::types::vector_t<unsigned char>& bytes) const override {
    const uint32 value = *static_cast<const uint32*>(field);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
    return omu::sOk;
  }
  omu::result_t WriteStorage(const void* field, omu::IStorage* node) const override {
    const std::string text = std::to_string(*static_cast<const uint32*>(field)) + " degrees";
    omu::types::variant_t value;
    value.assign(string_t(text.c_str()));
    return node->SetValue("temperature_text", &value, 0);
  }
  omu::result_t ReadBinary(void** field, const unsigned char* data, uint32 size) const override {
    if (size < 4) return omu::errOutOfSpace;
    *static_cast<uint32*>(*field) =
        (uint32{data[0]} << 24) | (uint32{data[1]} << 16) | (uint32{data[2]} << 8) | uint32{data[3]};
    return omu::sOk;
  }
  omu::result_t ReadStorage(void** field, omu::IStorage* node) const override {
    omu::types::variant_t value;
    const omu::result_t result = node->GetValue("temperature_text", &value, 0);
    if (omu::Failed(result)) return result;
    *static_cast<uint32*>(*field) = static_cast<uint32>(std::strtoul(value.as<string_t>().c_str(), nullptr, 10));
    return omu::sOk;
  }
};
inline constexpr TemperatureHandler kTemperatureHandler{};

// The handled field last in its record, and that record embedded in another.
struct Handled {
  uint32 before = 0;
  uint32 temperature = 0;
  OMU_SEROBJ_RECORD(0x5e000053);
};
struct HoldsHandled {
  Handled inner;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000054);
};

// A vector of record pointers (flags 0x12010), then a plain field.
struct PointerList {
  vector_t<Item*> items;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000055);

  // Frees every record the vector points at (they were made on the process heap).
  void FreeCreated() {
    for (Item*& item : items) {
      if (!item) continue;
      Item::serObjDescriptor.helper->Destroy(item);
      omu::AllocStd::Instance()->Free(item);
      item = nullptr;
    }
  }
};

// The same vector of records as kind 0x50000 (flags 0x52000), then a plain field.
struct BinaryKindList {
  vector_t<Item> items;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000056);
};

// Holders of records with a key field: the item nodes are named by the key.
struct NamedHolders {
  vector_t<omu::anydescrptr_t<void>> entries;
  OMU_SEROBJ_RECORD(0x5e000057);
};

// A vector whose elements are skipped in storage trees (kind 0x50000), then a
// field of an unsupported type id (1), which fails.
struct SkippedThenBad {
  vector_t<Item> items;
  uint32 bad = 0;
  OMU_SEROBJ_RECORD(0x5e000058);
};

inline const omu::SerObjTypeInfo kTypedVersionPointerInfo{
    2, 0, omu::serFlagTypeInfo | omu::serKindEmbedded | omu::serFlagPointer, 0, sizeof(VersionNumber), nullptr,
    &VersionNumber::serObjDescriptorVar, nullptr};

inline constexpr omu::SerObjFieldDescriptor WithHandler(omu::SerObjFieldDescriptor entry,
                                                        const omu::SerObjFieldHandler* handler) {
  entry.handler = handler;
  return entry;
}

inline const omu::SerObjFieldDescriptor kPairFieldFields[] = {
    sf::Value(Animal::serObjId, "pair", OMU_SERFIELD_OFFSET(PairField, pair), sizeof(omu::SerObjPair),
              omu::serKindObjectPair),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(PairField, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kPairListFields[] = {
    sf::Value(Animal::serObjId, "pairs", OMU_SERFIELD_AT(PairList, pairs), omu::serKindObjectPair | omu::serFlagVector,
              &omu::serVectorHelperOf<vector_t<OwnedPair>>),
    sf::Value(Animal::serObjId, "pairSlots", OMU_SERFIELD_AT(PairList, pairSlots),
              omu::serKindObjectPair | omu::serFlagContainerMask, &omu::serVectorHelperOf<vector_t<OwnedPair>>),
    sf::Value(Animal::serObjId, "holders", OMU_SERFIELD_AT(PairList, holders), omu::serKindHolder | omu::serFlagVector,
              &omu::serVectorHelperOf<vector_t<omu::anydescrptr_t<void>>>),
    sf::Value(Animal::serObjId, "holderSlots", OMU_SERFIELD_AT(PairList, holderSlots),
              omu::serKindHolder | omu::serFlagContainerMask,
              &omu::serVectorHelperOf<vector_t<omu::anydescrptr_t<void>>>),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(PairList, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kPointersFields[] = {
    sf::Value(st::DWord, "number", OMU_SERFIELD_AT(Pointers, number), omu::serFlagPointer),
    sf::Value(st::String, "text", OMU_SERFIELD_AT(Pointers, text), omu::serFlagPointer),
    sf::Value(VersionNumber::serObjId, "version", OMU_SERFIELD_AT(Pointers, version),
              omu::serKindEmbedded | omu::serFlagPointer),
    sf::Value(VersionNumber::serObjId, "typed", OMU_SERFIELD_AT(Pointers, typed), omu::serFlagTypeInfo,
              &kTypedVersionPointerInfo),
    sf::Value(st::DWord, "numbers", OMU_SERFIELD_AT(Pointers, numbers), omu::serFlagIndirect | omu::serFlagVector,
              &omu::serVectorHelperOf<vector_t<uint32>>),
    sf::Value(st::String, "name", OMU_SERFIELD_AT(Pointers, name), omu::serFlagIndirect),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kHandledFields[] = {
    sf::Value(st::DWord, "before", OMU_SERFIELD_AT(Handled, before)),
    WithHandler(sf::Value(st::DWord, "temperature", OMU_SERFIELD_AT(Handled, temperature)), &kTemperatureHandler),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kHoldsHandledFields[] = {
    sf::Record<Handled>("inner", OMU_SERFIELD_OFFSET(HoldsHandled, inner)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(HoldsHandled, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kPointerListFields[] = {
    sf::Value(Item::serObjId, "items", OMU_SERFIELD_AT(PointerList, items), omu::serFlagsRecordVector | omu::serFlagPointer,
              &omu::serVectorHelperOf<vector_t<Item*>>),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(PointerList, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kBinaryKindListFields[] = {
    sf::Value(Item::serObjId, "items", OMU_SERFIELD_AT(BinaryKindList, items),
              omu::serKindBinaryRecord | omu::serFlagVector, &omu::serVectorHelperOf<vector_t<Item>>),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(BinaryKindList, after)),
    sf::End(),
};

inline const omu::SerObjFieldDescriptor kNamedHoldersFields[] = {
    sf::Value(Named::serObjId, "entries", OMU_SERFIELD_AT(NamedHolders, entries), omu::serKindHolder | omu::serFlagVector,
              &omu::serVectorHelperOf<vector_t<omu::anydescrptr_t<void>>>),
    sf::End(),
};

inline const omu::SerObjFieldDescriptor kSkippedThenBadFields[] = {
    sf::Value(Item::serObjId, "items", OMU_SERFIELD_AT(SkippedThenBad, items),
              omu::serKindBinaryRecord | omu::serFlagVector, &omu::serVectorHelperOf<vector_t<Item>>),
    sf::Value(1, "bad", OMU_SERFIELD_AT(SkippedThenBad, bad)),
    sf::End(),
};

OMU_SEROBJ_DEFINE_RECORD(PairField, "PairField", kPairFieldFields);
OMU_SEROBJ_DEFINE_RECORD(PairList, "PairList", kPairListFields);
OMU_SEROBJ_DEFINE_RECORD(Pointers, "Pointers", kPointersFields);
OMU_SEROBJ_DEFINE_RECORD(Handled, "Handled", kHandledFields);
OMU_SEROBJ_DEFINE_RECORD(HoldsHandled, "HoldsHandled", kHoldsHandledFields);
OMU_SEROBJ_DEFINE_RECORD(PointerList, "PointerList", kPointerListFields);
OMU_SEROBJ_DEFINE_RECORD(BinaryKindList, "BinaryKindList", kBinaryKindListFields);
OMU_SEROBJ_DEFINE_RECORD(NamedHolders, "NamedHolders", kNamedHoldersFields);
OMU_SEROBJ_DEFINE_RECORD(SkippedThenBad, "SkippedThenBad", kSkippedThenBadFields);

// Registers the records above in registry (the fixture's RegisterAll has the others).
inline void RegisterFieldKinds(Registry& registry) {
  for (const omu::SerObjDescriptor* d :
       {&PairField::serObjDescriptor, &PairList::serObjDescriptor, &Pointers::serObjDescriptor,
        &Handled::serObjDescriptor, &HoldsHandled::serObjDescriptor, &PointerList::serObjDescriptor,
        &BinaryKindList::serObjDescriptor, &NamedHolders::serObjDescriptor,
        &SkippedThenBad::serObjDescriptor})
    registry.RegisterMetaInfo(d);
}

}  // namespace serfix
