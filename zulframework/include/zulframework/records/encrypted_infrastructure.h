// The encrypted envelopes of the infrastructure protocol: a full request with
// its encrypted session key, and the token-bound request and response (two
// records of the same shape). Every member is zero or empty after default construction.
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/vector.h"

namespace zul {
namespace proto {

struct EncInfraRequestFull {
  omu::types::vector_t<omu::uint8> data;
  omu::types::vector_t<omu::uint8> encAesKey;
  omu::uint32 rsaKeyId = 0;

  OMU_SEROBJ_RECORD(0x3b5c7e06);
};

struct EncInfraRequestToken {
  omu::types::vector_t<omu::uint8> data;
  omu::types::vector_t<omu::uint8> encSessionToken;

  OMU_SEROBJ_RECORD(0x3b5c7e07);
};

struct EncInfraResponse {
  omu::types::vector_t<omu::uint8> data;
  omu::types::vector_t<omu::uint8> encSessionToken;

  OMU_SEROBJ_RECORD(0x3b5c7e08);
};

}  // namespace proto
}  // namespace zul
