// omu::SerObjFieldHandler: custom writing and reading of one field, reached
// through the entry's handler word. The serializers call it before any other
// handling of the field; an answer of 0x80000043 makes them handle the field as
// if there were no handler. No table of this system has one.
#pragma once

#include "omu/types.h"
#include "omu/types/vector.h"

namespace omu {

struct IStorage;

class SerObjFieldHandler {
 public:
  // Slot 0: the field's bytes for the binary stream.
  virtual result_t WriteBinary(const void* field, types::vector_t<unsigned char>& bytes) const = 0;
  // Slot 1.
  virtual result_t WriteStorage(const void* field, IStorage* node) const = 0;
  // Slot 2: data is the unread rest of the current record in the stream.
  virtual result_t ReadBinary(void** field, const unsigned char* data, uint32 size) const = 0;
  // Slot 3.
  virtual result_t ReadStorage(void** field, IStorage* node) const = 0;

 protected:
  constexpr SerObjFieldHandler() = default;
  ~SerObjFieldHandler() = default;
};

}  // namespace omu
