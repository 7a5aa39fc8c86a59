// Records that describe a client's modules: the four-part version number, a
// parsed module entry (name and version) and a keyed block of user data.
// Plain values; every member is zero or empty after default construction.
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"

namespace zul {

struct ModuleVersionNumber {
  omu::uint16 major = 0;
  omu::uint16 minor = 0;
  omu::uint16 revision = 0;
  omu::uint16 build = 0;

  OMU_SEROBJ_RECORD(0xd9147425);
};

struct ModuleInfoParsed {
  omu::types::u16string_t name;
  ModuleVersionNumber versionNumber;

  OMU_SEROBJ_RECORD(0x776a3e46);
};

struct UserAdditionalData {
  omu::uint32 dataKey = 0;
  omu::types::vector_t<omu::uint8> data;

  OMU_SEROBJ_RECORD(0x52519c10);
};

}  // namespace zul
