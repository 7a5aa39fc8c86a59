// Writing a variant as a registry value and reading one back into the type
// the caller's variant names (see omu/storage/registry/registry_storage.h for
// the mapping). Both throw omu::InvalidArgumentException for arguments the
// contract refuses and otherwise return the result code; a registry error is
// mapped by omu::ResultFromWin32Error.
#pragma once

#include "omu/allocator.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/types/variant.h"
#include "win32/registry.h"

namespace services {
namespace registry_storage {

// REQUIRES: name not null. allocator: for buffers a converter asks for.
omu::result_t WriteValue(HKEY key, const char* name, const omu::types::variant_t& value,
                         omu::storage_option_t option, omu::IAllocator* allocator);

// REQUIRES: name and value not null. allocator: for temporary buffers.
omu::result_t ReadValue(HKEY key, const char* name, omu::types::variant_t* value, omu::storage_option_t option,
                        omu::IAllocator* allocator);

// The invalid-argument exception of the registry storage.
[[noreturn]] void ThrowInvalidArgument(int line);

}  // namespace registry_storage
}  // namespace services
