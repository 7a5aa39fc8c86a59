// Statistics records a client sends about its product, its operating system and
// both together. Every member is zero or empty after default construction.
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/basic_string.h"
#include "omu/types/guid.h"
#include "omu/types/vector.h"
#include "zulframework/records/module_info.h"

namespace zul {

struct ProductStatisticInfo {
  omu::types::vector_t<ModuleInfoParsed> modulesInfo;
  omu::types::vector_t<omu::guid_t> patchesInfo;
  omu::uint32 updateTarget = 0;

  OMU_SEROBJ_RECORD(0x3b5c7e01);
};

struct OsStatisticInfo {
  omu::uint32 platformId = 0;
  omu::uint32 osMajor = 0;
  omu::uint32 osMinor = 0;
  omu::uint32 build = 0;
  omu::types::u16string_t servicePack;
  omu::types::u16string_t edition;
  omu::uint32 osProperties = 0;
  omu::uint8 processorType = 0;

  OMU_SEROBJ_RECORD(0x3b5c7e02);
};

struct CommonStatisticInfo {
  omu::uint32 platformId = 0;
  omu::uint32 osMajor = 0;
  omu::uint32 osMinor = 0;
  omu::uint32 build = 0;
  omu::uint32 servicePack = 0;  // a number in this record
  omu::types::vector_t<ModuleInfoParsed> modulesInfo;
  omu::types::vector_t<omu::guid_t> patchesInfo;
  omu::uint32 updateTarget = 0;
  omu::uint32 osProperties = 0;

  OMU_SEROBJ_RECORD(0x3b5c7e03);
};

}  // namespace zul
