// A named store of records over a node of a storage tree: each record is one
// child node of that node, named by the record's key and laid out by the
// storage serializer.
//
// Keys are UTF-16 texts passed as a pointer and a number of units; a key
// becomes the child node's name in UTF-8 (each unit encoded on its own). A key
// with a 0 unit, or a null pointer with units, is an invalid argument
// (0x80000046).
//
// Every operation of a data storage and of its enumerators is serialised by
// the data storage's one lock. An enumerator keeps its data storage alive.
// Indexes seen by an enumerator shift when records are saved or removed
// between its calls.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/types/basic_string.h"

namespace omu {

struct ISerializableDataStorageEnumerator : IObject {
  OMU_INTERFACE_ID(0xa548c767);

  // Slot 3: back before the first record; 0.
  virtual result_t Reset() = 0;
  // Slot 4: to the next record: 0 while there is one, 1 past the last;
  // 0x8000004b when the records cannot be counted.
  virtual result_t Next() = 0;
  // Slot 5: the key of the current record; 0x8000005e before the first Next or
  // past the last record.
  virtual result_t GetName(types::u16string_t* name) = 0;
  // Slot 6: the key (name may be null) and the record of the current record,
  // read into the holder as the storage serializer reads; 0x8000005e before
  // the first Next or past the last record.
  virtual result_t GetObject(types::u16string_t* name, detail::AnyDescrPtrBase& record) = 0;

 protected:
  ~ISerializableDataStorageEnumerator() = default;
};

struct ISerializableDataStorage : IObject {
  OMU_INTERFACE_ID(0xde276f45);

  // Slot 3: reads the record of that key into the holder; the storage's code
  // when there is none.
  virtual result_t Load(const char16_t* name, uint32 length, detail::AnyDescrPtrBase& record) = 0;
  // Slot 4: stores the record under that key, replacing one stored before. A
  // record that cannot be written leaves no record of that key.
  virtual result_t Save(const char16_t* name, uint32 length, const detail::AnyDescrPtrBase& record) = 0;
  // Slot 5: removes the record of that key (with everything below its node).
  virtual result_t Remove(const char16_t* name, uint32 length) = 0;
  // Slot 6: 0 when a record of that key exists, 1 otherwise.
  virtual result_t Contains(const char16_t* name, uint32 length) = 0;
  // Slot 7: a new enumerator over the records, before the first one.
  virtual result_t CreateEnumerator(ISerializableDataStorageEnumerator** out) = 0;
  // Slot 8: removes every record present at the start; the first failure ends
  // it and is returned.
  virtual result_t Clear() = 0;

 protected:
  ~ISerializableDataStorage() = default;
};

struct ISerializableDataStorageFactory : IObject {
  OMU_INTERFACE_ID(0x6e70fd8a);

  // Slot 3: a data storage over storage (kept with a reference), using the
  // locator's storage serializer (interface 0x16fb48d6, service key
  // 0x79131e29). 0x80000046 for a null argument; the lookup's failure when the
  // locator offers no serializer.
  virtual result_t CreateDataStorage(IStorage* storage, ISerializableDataStorage** out) = 0;

 protected:
  ~ISerializableDataStorageFactory() = default;
};

}  // namespace omu
