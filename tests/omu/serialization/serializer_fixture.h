// Described records, a descriptor registry and a service locator for the
// serializer tests, the binary reader's fuzz target and the serializer
// benchmark. Defines static members: include it from one source file per binary.
//
// The registry and the locator are plain objects owned by whoever makes them
// (AddRef/Release only count). The locator offers the process-heap allocator
// (or one set by the test), a tracer that takes nothing (or one set by the
// test) and the registry as its descriptor provider.
#pragma once

#include <atomic>
#include <map>

#include "omu/alloc/alloc_std.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/result_codes.h"
#include "omu/serialization/descriptor/serobj.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"
#include "omu/types/basic_string.h"
#include "omu/types/guid.h"
#include "omu/types/variant.h"
#include "omu/types/vector.h"

namespace serfix {

using omu::uint16;
using omu::uint32;
using omu::uint64;
using omu::uint8;
using omu::types::string_t;
using omu::types::u16string_t;
using omu::types::vector_t;
namespace sf = omu::serfield;
namespace st = omu::sertype;

// ---- records -------------------------------------------------------------

struct Empty {
  // The id must differ from that of the other records RegisterAll lists, because Registry keys its
  // table on it and refuses a second entry.
  OMU_SEROBJ_RECORD(0x141c3d6c);
};

// 300 is 0x12C, so the id needs two bytes, while the other ids in this header need four. The
// record has no members and shares kEmptyFields with Empty.
struct Id300 {
  OMU_SEROBJ_RECORD(300);
};

// Four 16-bit fields major, minor, revision, build.
struct VersionNumber {
  uint16 major = 0;
  uint16 minor = 0;
  uint16 revision = 0;
  uint16 build = 0;
  OMU_SEROBJ_RECORD(0xd9147425);
};

// The version is embedded by value, so its field row needs only an offset. The nested descriptor
// follows from the type given to sf::Record.
struct HoldsVersion {
  VersionNumber version;
  OMU_SEROBJ_RECORD(0x5e000001);
};

// Members of different widths follow each other, so the compiler pads between them: with four-byte
// alignment word ends at offset 2 and i32 starts at 4. Code that walks this record has to go by
// the offsets in kScalarsFields, not by adding up sizes.
struct Scalars {
  uint16 word = 0;
  omu::int32 i32 = 0;
  uint32 u32 = 0;
  omu::int64 i64 = 0;
  double real = 0;
  bool flag = false;
  uint64 when = 0;
  omu::int8 byte = 0;
  OMU_SEROBJ_RECORD(0x5e000002);
};

struct Texts {
  string_t text;
  u16string_t wide;
  OMU_SEROBJ_RECORD(0x5e000003);
};

// Used as the element of Lists::items and Order::lines. It has to stay default constructible,
// because the tests grow such vectors with resize().
struct Item {
  uint32 code = 0;
  string_t label;
  OMU_SEROBJ_RECORD(0x5e000004);
};

// Covers the different ways a sequence is described. In a storage tree numbers and ids become
// child nodes with one value per element, items a child node with one node per record, while bytes
// and id are single values.
struct Lists {
  vector_t<uint32> numbers;
  vector_t<Item> items;
  vector_t<uint8> bytes;
  omu::guid_t id{};
  vector_t<omu::guid_t> ids;
  OMU_SEROBJ_RECORD(0x5e000005);
};

// A value followed by its enabled byte, and an optional value with its initialized byte.
struct EnabledU32 {
  uint32 value = 0;
  // Lies at offset 4, directly behind value. The row for Optionals::limit therefore gives a size
  // of 4 + 1 = 5, which leaves the trailing padding of the struct out of the field.
  uint8 enabled = 0;
};
// Both members have the same C++ layout and only their rows differ: limit carries serFlagEnabled,
// while maybe gets serFlagInitialized through kMaybeTypeInfo. A storage writer leaves out the
// value of maybe when its byte is 0.
struct Optionals {
  EnabledU32 limit;
  EnabledU32 maybe;
  OMU_SEROBJ_RECORD(0x5e000006);
};

// The same record type as written by an older and a newer field table.
struct PointV1 {
  uint32 x = 0;
  uint32 y = 0;
  // PointV2 has the same id, so one Registry can hold only one of the two at a time.
  OMU_SEROBJ_RECORD(0x5e000010);
};
struct PointV2 {
  uint32 x = 0;
  uint32 y = 0;
  // The nonzero default lets a test tell a z that no data supplied from one that was read as 0.
  uint32 z = 99;
  OMU_SEROBJ_RECORD(0x5e000010);
};
struct ShapeV1 {
  PointV1 point;
  // Comes behind the nested point, so a reader that leaves the point at the wrong position, for
  // example after a z it doesn't know, would get a wrong number here.
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000011);
};
struct ShapeV2 {
  PointV2 point;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000011);
};

// A base type, a type derived from it and an unrelated one, held polymorphically.
struct Animal {
  uint32 legs = 0;
  OMU_SEROBJ_RECORD(0x5e000020);
  // Goes together with OMU_SEROBJ_DEFINE_BASE_PART(Animal) below and with the
  // sf::BasePart<Animal>() row in the table of Dog.
  OMU_SEROBJ_BASE_PART();
};
// The inherited legs are not described again. The first row of kDogFields brings them in from the
// table of Animal.
struct Dog : Animal {
  string_t name;
  OMU_SEROBJ_RECORD(0x5e000021);
};
// Does not derive from Animal, so a Kennel can be made to hold one and be written, but reading
// that data back is refused.
struct Stone {
  uint32 weight = 0;
  OMU_SEROBJ_RECORD(0x5e000022);
};
struct Kennel {
  // The static type accepts a record of whatever kind. The restriction to Animal and what derives
  // from it stands in kKennelFields, as the argument of sf::Holder, and is applied on reading.
  omu::anydescrptr_t<void> resident;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000023);
};

// A record holding one of its own kind: nesting as deep as the data says.
struct Chain {
  // A record can't contain itself by value, so the next link is a holder, and an empty holder ends
  // the chain. The table lists next before value, so a walk in table order goes down to the
  // innermost record before it comes to the value of the outermost.
  omu::anydescrptr_t<void> next;
  uint32 value = 0;
  OMU_SEROBJ_RECORD(0x5e000024);
};

struct AnyValue {
  omu::types::variant_t any;
  OMU_SEROBJ_RECORD(0x5e000025);
};

// A field of type id 70 is no value type and is skipped.
struct Skipping {
  uint32 first = 0;
  uint32 unknown = 0;
  uint32 last = 0;
  OMU_SEROBJ_RECORD(0x5e000026);
};

// Records of a vector named by their key field.
struct Named {
  // Flagged as the key in kNamedFields. In a storage tree the key becomes the name of the record's
  // node and is not stored as a value of its own.
  string_t name;
  uint32 value = 0;
  OMU_SEROBJ_RECORD(0x5e000030);
};
struct Catalog {
  vector_t<Named> entries;
  OMU_SEROBJ_RECORD(0x5e000031);
};

// The benchmark's record: strings, vectors and nested records.
struct Order {
  uint32 orderId = 0;
  string_t customer;
  u16string_t note;
  VersionNumber client;
  vector_t<Item> lines;
  vector_t<uint32> tags;
  vector_t<uint8> payload;
  OMU_SEROBJ_RECORD(0x5e000040);
};

// ---- field tables ----------------------------------------------------------

inline const omu::SerObjTypeInfo kMaybeTypeInfo{2, 0, omu::serFlagInitialized, 0, sizeof(uint32), nullptr, nullptr,
                                                nullptr};

// Even a record without fields has a row, the closing sf::End(). A new table has to end with it as
// well.
inline const omu::SerObjFieldDescriptor kEmptyFields[] = {sf::End()};
// The order of the rows is the order in which fields are written, and the strings are the names
// they get in a storage tree. Reordering or renaming rows changes what the layout tests see.
inline const omu::SerObjFieldDescriptor kVersionNumberFields[] = {
    sf::Value(st::Word, "major", OMU_SERFIELD_AT(VersionNumber, major)),
    sf::Value(st::Word, "minor", OMU_SERFIELD_AT(VersionNumber, minor)),
    sf::Value(st::Word, "revision", OMU_SERFIELD_AT(VersionNumber, revision)),
    sf::Value(st::Word, "build", OMU_SERFIELD_AT(VersionNumber, build)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kHoldsVersionFields[] = {
    sf::Record<VersionNumber>("version", OMU_SERFIELD_OFFSET(HoldsVersion, version)),
    sf::End(),
};
// OMU_SERFIELD_AT supplies offset and size together; the limit row of kOptionalsFields spells the
// two out. The type id in a row must suit the member it points at, since the table is all a
// serializer knows of the C++ type: a DateTime, for one, is held in a uint64.
inline const omu::SerObjFieldDescriptor kScalarsFields[] = {
    sf::Value(st::Word, "word", OMU_SERFIELD_AT(Scalars, word)),
    sf::Value(st::Int32, "i32", OMU_SERFIELD_AT(Scalars, i32)),
    sf::Value(st::DWord, "u32", OMU_SERFIELD_AT(Scalars, u32)),
    sf::Value(st::Int64, "i64", OMU_SERFIELD_AT(Scalars, i64)),
    sf::Value(st::Double, "real", OMU_SERFIELD_AT(Scalars, real)),
    sf::Value(st::BoolByte, "flag", OMU_SERFIELD_AT(Scalars, flag)),
    sf::Value(st::DateTime, "when", OMU_SERFIELD_AT(Scalars, when)),
    sf::Value(st::Byte, "byte", OMU_SERFIELD_AT(Scalars, byte)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kTextsFields[] = {
    sf::Value(st::String, "text", OMU_SERFIELD_AT(Texts, text)),
    sf::Value(st::U16String, "wide", OMU_SERFIELD_AT(Texts, wide)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kItemFields[] = {
    sf::Value(st::DWord, "code", OMU_SERFIELD_AT(Item, code)),
    sf::Value(st::String, "label", OMU_SERFIELD_AT(Item, label)),
    sf::End(),
};
// For numbers the type id DWord describes one element. serFlagVector marks the member as a vector,
// and the helper that goes with it gives access to that particular vector type, so its template
// argument must be the member's exact type.
inline const omu::SerObjFieldDescriptor kListsFields[] = {
    sf::Value(st::DWord, "numbers", OMU_SERFIELD_AT(Lists, numbers), omu::serFlagVector,
              &omu::serVectorHelperOf<vector_t<uint32>>),
    sf::RecordVector<vector_t<Item>>("items", OMU_SERFIELD_AT(Lists, items)),
    sf::Bytes("bytes", OMU_SERFIELD_AT(Lists, bytes)),
    sf::Identifier("id", OMU_SERFIELD_AT(Lists, id)),
    sf::Identifiers<vector_t<omu::guid_t>>("ids", OMU_SERFIELD_AT(Lists, ids)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kOptionalsFields[] = {
    // The field's size ends with its enabled byte.
    sf::Value(st::DWord, "limit", OMU_SERFIELD_OFFSET(Optionals, limit), offsetof(EnabledU32, enabled) + 1,
              omu::serFlagEnabled),
    sf::Value(st::DWord, "maybe", OMU_SERFIELD_AT(Optionals, maybe), omu::serFlagTypeInfo, &kMaybeTypeInfo),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kPointV1Fields[] = {
    sf::Value(st::DWord, "x", OMU_SERFIELD_AT(PointV1, x)),
    sf::Value(st::DWord, "y", OMU_SERFIELD_AT(PointV1, y)),
    sf::End(),
};
// The rows for x and y are the same as in kPointV1Fields and z is appended behind them. Both
// versions thus agree on their first two fields, at offsets 0 and 4.
inline const omu::SerObjFieldDescriptor kPointV2Fields[] = {
    sf::Value(st::DWord, "x", OMU_SERFIELD_AT(PointV2, x)),
    sf::Value(st::DWord, "y", OMU_SERFIELD_AT(PointV2, y)),
    sf::Value(st::DWord, "z", OMU_SERFIELD_AT(PointV2, z)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kShapeV1Fields[] = {
    sf::Record<PointV1>("point", OMU_SERFIELD_OFFSET(ShapeV1, point)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(ShapeV1, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kShapeV2Fields[] = {
    sf::Record<PointV2>("point", OMU_SERFIELD_OFFSET(ShapeV2, point)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(ShapeV2, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kAnimalFields[] = {
    sf::Value(st::DWord, "legs", OMU_SERFIELD_AT(Animal, legs)),
    sf::End(),
};
// The base part comes first, so legs is written before name, and both land in the same node of a
// storage tree.
inline const omu::SerObjFieldDescriptor kDogFields[] = {
    sf::BasePart<Animal>(),
    sf::Value(st::String, "name", OMU_SERFIELD_AT(Dog, name)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kStoneFields[] = {
    sf::Value(st::DWord, "weight", OMU_SERFIELD_AT(Stone, weight)),
    sf::End(),
};
// Animal is the bound for what may be read into resident, not the type that is created: a stored
// Dog comes back as a Dog.
inline const omu::SerObjFieldDescriptor kKennelFields[] = {
    sf::Holder<Animal>("resident", OMU_SERFIELD_AT(Kennel, resident)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(Kennel, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kChainFields[] = {
    sf::Holder<Chain>("next", OMU_SERFIELD_AT(Chain, next)),
    sf::Value(st::DWord, "value", OMU_SERFIELD_AT(Chain, value)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kAnyValueFields[] = {
    sf::Value(st::AnyValue, "any", OMU_SERFIELD_AT(AnyValue, any)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kSkippingFields[] = {
    sf::Value(st::DWord, "first", OMU_SERFIELD_AT(Skipping, first)),
    sf::Value(70, "unknown", OMU_SERFIELD_AT(Skipping, unknown)),
    sf::Value(st::DWord, "last", OMU_SERFIELD_AT(Skipping, last)),
    sf::End(),
};
// serFlagKey makes the name identify the record inside a vector, both for a vector of records as
// in Catalog and for one of holders.
inline const omu::SerObjFieldDescriptor kNamedFields[] = {
    sf::Value(st::String, "name", OMU_SERFIELD_AT(Named, name), omu::serFlagKey),
    sf::Value(st::DWord, "value", OMU_SERFIELD_AT(Named, value)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kCatalogFields[] = {
    sf::RecordVector<vector_t<Named>>("entries", OMU_SERFIELD_AT(Catalog, entries)),
    sf::End(),
};
// Puts plain values, a nested record and the three vector forms (records, values, bytes) into one
// table. The vector rows are built as in kListsFields.
inline const omu::SerObjFieldDescriptor kOrderFields[] = {
    sf::Value(st::DWord, "orderId", OMU_SERFIELD_AT(Order, orderId)),
    sf::Value(st::String, "customer", OMU_SERFIELD_AT(Order, customer)),
    sf::Value(st::U16String, "note", OMU_SERFIELD_AT(Order, note)),
    sf::Record<VersionNumber>("client", OMU_SERFIELD_OFFSET(Order, client)),
    sf::RecordVector<vector_t<Item>>("lines", OMU_SERFIELD_AT(Order, lines)),
    sf::Value(st::DWord, "tags", OMU_SERFIELD_AT(Order, tags), omu::serFlagVector,
              &omu::serVectorHelperOf<vector_t<uint32>>),
    sf::Bytes("payload", OMU_SERFIELD_AT(Order, payload)),
    sf::End(),
};

// These definitions refer to the tables by name, so they have to stay below them. Each supplies
// the serObjDescriptor that RegisterAll, NewRecord and the fixtures use.
OMU_SEROBJ_DEFINE_RECORD(Empty, "Empty", kEmptyFields);
OMU_SEROBJ_DEFINE_RECORD(Id300, "Id300", kEmptyFields);
// The string is the record's own name and need not match the C++ type, as here.
OMU_SEROBJ_DEFINE_RECORD(VersionNumber, "ModuleVersionNumber", kVersionNumberFields);
OMU_SEROBJ_DEFINE_RECORD(HoldsVersion, "HoldsVersion", kHoldsVersionFields);
OMU_SEROBJ_DEFINE_RECORD(Scalars, "Scalars", kScalarsFields);
OMU_SEROBJ_DEFINE_RECORD(Texts, "Texts", kTextsFields);
OMU_SEROBJ_DEFINE_RECORD(Item, "Item", kItemFields);
OMU_SEROBJ_DEFINE_RECORD(Lists, "Lists", kListsFields);
OMU_SEROBJ_DEFINE_RECORD(Optionals, "Optionals", kOptionalsFields);
// Both versions carry the same name as well as the same id, so to a reader they are one type with
// different field tables.
OMU_SEROBJ_DEFINE_RECORD(PointV1, "Point", kPointV1Fields);
OMU_SEROBJ_DEFINE_RECORD(PointV2, "Point", kPointV2Fields);
OMU_SEROBJ_DEFINE_RECORD(ShapeV1, "Shape", kShapeV1Fields);
OMU_SEROBJ_DEFINE_RECORD(ShapeV2, "Shape", kShapeV2Fields);
OMU_SEROBJ_DEFINE_RECORD(Animal, "Animal", kAnimalFields);
OMU_SEROBJ_DEFINE_BASE_PART(Animal);
OMU_SEROBJ_DEFINE_RECORD(Dog, "Dog", kDogFields);
OMU_SEROBJ_DEFINE_RECORD(Stone, "Stone", kStoneFields);
OMU_SEROBJ_DEFINE_RECORD(Kennel, "Kennel", kKennelFields);
OMU_SEROBJ_DEFINE_RECORD(Chain, "Chain", kChainFields);
OMU_SEROBJ_DEFINE_RECORD(AnyValue, "AnyValue", kAnyValueFields);
OMU_SEROBJ_DEFINE_RECORD(Skipping, "Skipping", kSkippingFields);
OMU_SEROBJ_DEFINE_RECORD(Named, "Named", kNamedFields);
OMU_SEROBJ_DEFINE_RECORD(Catalog, "Catalog", kCatalogFields);
OMU_SEROBJ_DEFINE_RECORD(Order, "Order", kOrderFields);

// A default record of type T in memory of the process-heap allocator, as a
// holder that owns it with that allocator expects.
template <class T>
T* NewRecord() {
  // Creation goes through the descriptor's helper and not through new, so that the memory comes
  // from the allocator that a holder will later give it back to. The cast is right because the
  // descriptor is T's own.
  return static_cast<T*>(T::serObjDescriptor.helper->Create(nullptr, omu::AllocStd::Instance()));
}

// A Dog made as NewRecord makes it, with legs and name set.
inline Dog* NewDog(uint32 legs, const char* name) {
  // The caller owns the dog until a holder or an object pair takes it over. It must be released
  // through the same allocator.
  Dog* dog = NewRecord<Dog>();
  dog->legs = legs;
  dog->name = name;
  return dog;
}

// ---- registry and locator -------------------------------------------------

// A descriptor table by serialization id, as registry and as provider.
class Registry : public omu::IStructMetaInfoRegistry, public omu::IMetaInfoProvider {
 public:
  // The count never deletes the object, so a Registry can be a plain member or local variable, and
  // a count of 0 has no consequence.
  omu::uint32 AddRef() override { return ++m_refs; }
  omu::uint32 Release() override { return --m_refs; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    // The two interfaces are separate base subobjects at different addresses. The cast has to pick
    // the right one before the pointer turns into void*, since the caller can only reinterpret it.
    // An iid of 0 is answered with the registry interface.
    if (iid == 0 || iid == OMU_UUID_OF(omu::IStructMetaInfoRegistry)) {
      *out = static_cast<omu::IStructMetaInfoRegistry*>(this);
    } else if (iid == OMU_UUID_OF(omu::IMetaInfoProvider)) {
      *out = static_cast<omu::IMetaInfoProvider*>(this);
    } else {
      // Neither *out nor the count is changed on this path.
      return omu::errNoInterface;
    }
    // Reached only when an interface was found, so the caller owes one Release for each success.
    AddRef();
    return omu::sOk;
  }
  omu::result_t GetIds(vector_t<uint32>& ids) override {
    // Earlier contents of ids are dropped. The map then yields the ids in ascending order: after
    // RegisterAll that is 300 first, then 0x141c3d6c, the 0x5e group and 0xd9147425 last.
    ids.clear();
    for (const auto& entry : m_table) ids.push_back(entry.first);
    return omu::sOk;
  }
  omu::result_t GetMetaInfo(uint32 id, const omu::SerObjDescriptor** out) override {
    const auto found = m_table.find(id);
    // An unknown id leaves *out as it was, so callers have to look at the result first.
    if (found == m_table.end()) return omu::errNotFound;
    *out = found->second;
    return omu::sOk;
  }
  omu::result_t RegisterMetaInfo(const omu::SerObjDescriptor* descriptor) override {
    // emplace does not replace: a second descriptor with the same id gets errFound and the first
    // one stays. Only the pointer is kept, so the descriptor must not be null and must outlive the
    // registry, which the static descriptors of the records do.
    return m_table.emplace(descriptor->serializationId, descriptor).second ? omu::sOk : omu::errFound;
  }
  // erase returns how many entries went, 0 or 1. To read with an older table, a test can
  // unregister 0x5e000010 and then register PointV1, which would otherwise be refused.
  omu::result_t UnregisterMetaInfo(uint32 id) override { return m_table.erase(id) ? omu::sOk : omu::errNotFound; }
  // Files the descriptor under the given id and doesn't look at the descriptor's own, so the two
  // may differ and one descriptor can be found under several ids.
  omu::result_t RegisterMetaInfoById(uint32 id, const omu::SerObjDescriptor* descriptor) override {
    return m_table.emplace(id, descriptor).second ? omu::sOk : omu::errFound;
  }
  // Lets a test compare the count before and after to see whether the references taken were given
  // back.
  omu::uint32 refs() const { return m_refs; }

 private:
  // The count is atomic, but the table has no lock, so registering must not run at the same time
  // as lookups.
  std::atomic<omu::uint32> m_refs{0};
  std::map<uint32, const omu::SerObjDescriptor*> m_table;
};

// Every record type above that has a unique id (the newer Point and Shape tables).
inline void RegisterAll(Registry& registry) {
  // PointV1 and ShapeV1 are left out because their ids are those of PointV2 and ShapeV2. Results
  // are not looked at, so calling this again for the same registry changes nothing, and a new
  // record with an id already taken would not get in.
  for (const omu::SerObjDescriptor* d :
       {&Empty::serObjDescriptor, &Id300::serObjDescriptor, &VersionNumber::serObjDescriptor,
        &HoldsVersion::serObjDescriptor, &Scalars::serObjDescriptor, &Texts::serObjDescriptor,
        &Item::serObjDescriptor, &Lists::serObjDescriptor, &Optionals::serObjDescriptor,
        &PointV2::serObjDescriptor, &ShapeV2::serObjDescriptor, &Animal::serObjDescriptor,
        &Dog::serObjDescriptor, &Stone::serObjDescriptor, &Kennel::serObjDescriptor, &Chain::serObjDescriptor,
        &AnyValue::serObjDescriptor, &Skipping::serObjDescriptor, &Named::serObjDescriptor,
        &Catalog::serObjDescriptor, &Order::serObjDescriptor})
    registry.RegisterMetaInfo(d);
}

// A tracer that takes no level.
class SilentTracer : public omu::ITracer {
 public:
  // There is no real count: the tracer lives and dies with the Locator that contains it.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  // The buffer pointer is not set, so a caller must take sFalse as "nothing to write" and not use
  // it.
  omu::result_t GetMessageBuffer(int, char**, std::size_t) override { return omu::sFalse; }
  omu::result_t CommitMessage(const char*, std::size_t) override { return omu::sOk; }
};

// Hands out the services a serializer asks for. The setters change what later GetInterface calls
// return; they do not reach pointers a serializer has already fetched.
class Locator : public omu::IServiceLocator {
 public:
  // The registry is filled before anyone can ask for it. Tests with further record types add them
  // through registry() afterwards.
  Locator() { RegisterAll(m_registry); }
  omu::uint32 AddRef() override { return ++m_refs; }
  omu::uint32 Release() override { return --m_refs; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != 0 && iid != OMU_UUID_OF(omu::IServiceLocator)) return omu::errNoInterface;
    AddRef();
    *out = this;
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    omu::IObject* service = nullptr;
    // At most one of the three comparisons matches. A pointer that a test has set to null ends up
    // like an unknown iid: the locator reports that it has no such service.
    if (iid == OMU_UUID_OF(omu::IAllocator)) service = m_allocator;
    if (iid == OMU_UUID_OF(omu::ITracer)) service = m_tracer;
    // The cast names which of the two bases of Registry is meant. With m_offerProvider off the
    // registry stays filled but can't be reached through the locator.
    if (iid == OMU_UUID_OF(omu::IMetaInfoProvider) && m_offerProvider)
      service = static_cast<omu::IMetaInfoProvider*>(&m_registry);
    if (!service) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    // The reference is taken on the service and not on the locator. For the provider it shows up
    // in registry().refs().
    service->AddRef();
    *out = service;
    return omu::sOk;
  }

  Registry& registry() { return m_registry; }
  // REQUIRES: called before any serializer is made with this locator.
  void SetAllocator(omu::IAllocator* allocator) { m_allocator = allocator; }
  // The pointer is stored without AddRef, so the tracer must outlive the locator's use of it.
  void SetTracer(omu::ITracer* tracer) { m_tracer = tracer; }
  void SetOfferProvider(bool offer) { m_offerProvider = offer; }
  omu::uint32 refs() const { return m_refs; }

 private:
  std::atomic<omu::uint32> m_refs{0};
  Registry m_registry;
  SilentTracer m_silentTracer;
  omu::IAllocator* m_allocator = omu::AllocStd::Instance();
  // Points into this same object. The atomic count makes the class noncopyable, so the pointer
  // can't end up in a copy that refers to another locator's tracer.
  omu::ITracer* m_tracer = &m_silentTracer;
  bool m_offerProvider = true;
};

}  // namespace serfix
