// zul::proto::ProductInfo: what a client reports about its product (id bytes,
// version, hotfix, type, machine identifier and keyed user data). Every member is
// zero or empty after default construction.
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/guid.h"
#include "omu/types/vector.h"
#include "zulframework/records/module_info.h"

namespace zul {
namespace proto {

struct ProductInfo {
  omu::types::vector_t<omu::uint8> pcid;
  omu::uint8 version1 = 0;
  omu::uint8 version2 = 0;
  omu::uint8 version3 = 0;
  omu::uint16 version4 = 0;
  omu::uint8 hotfix = 0;
  omu::uint8 type = 0;
  omu::guid_t machineId{};
  omu::types::vector_t<UserAdditionalData> userAdditionalData;

  OMU_SEROBJ_RECORD(0x8d501ec5);
};

}  // namespace proto
}  // namespace zul
