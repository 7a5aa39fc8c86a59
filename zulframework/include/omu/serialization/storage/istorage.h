// omu::IStorage: one node of a storage tree, with an ordered list of named child
// nodes and an ordered list of named values (omu::types::variant_t).
//
// Names are zero-terminated narrow strings compared byte for byte. Indexes are
// 0-based and count child nodes among child nodes and values among values.
// AppendNode and GetNode return a new object with a count of 1 that the caller
// releases; two objects opened for the same child see the same data.
//
// Reading is typed by the caller: the variant handed to GetValue carries the
// wanted tag, or a reference tag (0x4000 + t) pointing at the caller's value; the
// storage converts its stored form into that type and stores through the
// reference, or replaces the held value (omu/serialization/storage/value_store.h
// holds the shared rule). A missing value or child node gives the
// implementation's "missing" code (0x80010102 / 0x80010103 for most), which the
// serializers tolerate unless reading strictly.
//
// The option word is the record field's option: 0, or the address of an
// omu::IStorageValueConverter for that field's values.
//
// No implementation locks: a tree is used by one thread at a time.
#pragma once

#include <cstdint>

#include "omu/rtl/iobject.h"
#include "omu/serialization/storage/istorage_value_converter.h"

namespace omu {

using storage_option_t = std::uintptr_t;

struct IStorage : IObject {
  OMU_INTERFACE_ID(0xfcbede64);

  // Slot 3: adds a child node and returns it referenced.
  virtual result_t AppendNode(const char* name, IStorage** node) = 0;
  // Slot 4: removes the child node of that name.
  virtual result_t RemoveNode(const char* name) = 0;
  // Slot 5: opens the child node at an index.
  virtual result_t GetNode(uint32 index, IStorage** node) = 0;
  // Slot 6: opens the child node of that name.
  virtual result_t GetNode(const char* name, IStorage** node) = 0;
  // Slot 7: this node's name into the caller's buffer (see name_buffer.h).
  virtual result_t GetName(char* buffer, uint32* size) = 0;
  // Slot 8: number of child nodes.
  virtual result_t GetNodesCount(uint32* count) = 0;
  // Slot 9: name of the child node at an index.
  virtual result_t GetNodeName(uint32 index, char* buffer, uint32* size) = 0;
  // Slot 10: number of values.
  virtual result_t GetValuesCount(uint32* count) = 0;
  // Slot 11: name of the value at an index.
  virtual result_t GetValueName(uint32 index, char* buffer, uint32* size) = 0;
  // Slot 12: stores a value.
  virtual result_t SetValue(const char* name, const types::variant_t* value, storage_option_t option) = 0;
  // Slot 13: reads the value at an index.
  virtual result_t GetValue(uint32 index, types::variant_t* value, storage_option_t option) = 0;
  // Slot 14: reads the value of that name.
  virtual result_t GetValue(const char* name, types::variant_t* value, storage_option_t option) = 0;
  // Slot 15: writes the whole tree to its medium.
  virtual result_t Flush() = 0;

 protected:
  ~IStorage() = default;
};

}  // namespace omu
