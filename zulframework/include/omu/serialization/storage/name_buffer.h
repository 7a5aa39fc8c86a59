// The two protocols by which a storage hands a node or value name to a caller's
// buffer. A caller that works with every storage passes a buffer and its size.
//
// Size query (XML storage, values-free adapter, registry storage):
//   null buffer: 0, and *size = length + 1;
//   otherwise at most *size - 1 characters are copied and terminated, *size
//   receives the number copied, and the result is 0 also when the name was cut.
// Bounded copy (JSON storage):
//   null buffer or *size 0: 0x80000046; at most *size - 1 characters are copied
//   and terminated; 0x80000044 when the name was cut, 0 otherwise; *size is kept.
// Both give 0x80000046 for a null size pointer.
#pragma once

#include <cstddef>

#include "omu/result_codes.h"

namespace omu {
namespace storage {

result_t CopyNameSizeQuery(const char* name, std::size_t length, char* buffer, uint32* size);
result_t CopyNameBounded(const char* name, std::size_t length, char* buffer, uint32* size);

}  // namespace storage
}  // namespace omu
