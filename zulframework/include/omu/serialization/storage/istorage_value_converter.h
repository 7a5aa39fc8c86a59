// omu::IStorageValueConverter: turns one field's values into text and back for a
// text-based storage. A field's option word is 0 or the address of a converter;
// the storage calls it for every value of that field. A plain interface: it is
// not counted, and whoever put its address into a field table keeps it alive.
#pragma once

#include "omu/result_codes.h"

namespace omu {
namespace types {
class variant_t;
}

struct IStorageValueConverter {
  // Slot 0: the value as text into buffer; a buffer too small gives 0x80000044
  // with the needed size in *size, and the caller calls once more with that size.
  virtual result_t ToText(const types::variant_t* value, char* buffer, uint32* size) = 0;
  // Slot 1: sets the value from the text.
  virtual result_t FromText(const char* text, uint32 length, types::variant_t* value) = 0;

 protected:
  ~IStorageValueConverter() = default;
};

}  // namespace omu
