// Requests and responses of the infrastructure protocol: a request carries
// client request data blocks and product information, a response carries one
// service response per request. Every member is zero, empty or false after
// default construction, except ClientRequestData::clientProductInfo (0xFFFF).
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/vector.h"
#include "zulframework/records/module_info.h"
#include "zulframework/records/product_info.h"

namespace zul {
namespace proto {

struct ClientRequestData {
  omu::uint32 requestId = 0;
  omu::types::vector_t<omu::uint8> data;
  omu::uint16 clientProductInfo = 0xFFFF;
  omu::uint32 clientId = 0;
  omu::types::vector_t<UserAdditionalData> userAdditionalData;

  OMU_SEROBJ_RECORD(0x3e03c2a5);
};

// Serialised in the order keyId, header, have_to_answer, requests, productInfo, ...
struct InfrastructureRequest {
  omu::uint32 keyId = 0;
  omu::types::vector_t<omu::uint8> header;
  omu::types::vector_t<ClientRequestData> requests;
  bool have_to_answer = false;
  ProductInfo productInfo;
  omu::uint32 clientCapabilities = 0;
  omu::uint32 clientTimeout = 0;
  omu::types::vector_t<ProductInfo> clientProductInfos;

  OMU_SEROBJ_RECORD(0x3b5c7e04);
};

struct ServiceResponseData {
  omu::uint32 requestId = 0;
  omu::uint32 error = 0;
  omu::types::vector_t<omu::uint8> data;
  omu::types::vector_t<omu::uint8> signature;
  omu::uint32 ttl = 0;

  OMU_SEROBJ_RECORD(0x939dedf6);
};

struct InfrastructureResponse {
  omu::uint32 keyId = 0;
  omu::types::vector_t<ServiceResponseData> responses;
  omu::types::vector_t<omu::uint8> signature;
  omu::uint64 serverTime = 0;  // 100-ns units since 1601-01-01 UTC

  OMU_SEROBJ_RECORD(0x3b5c7e05);
};

}  // namespace proto
}  // namespace zul
