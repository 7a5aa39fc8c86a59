// The records of the inter-component service layer: a request handed to a
// service (with the sender's client info) and the service's result. Their field
// tables order the fields differently from the members (see the comments).
// Every member is zero or empty after default construction.
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"
#include "zulframework/records/client_info.h"

namespace zulframework {
namespace service {

// Serialised as service_id, infrastructure_data, request_id, client_info,
// timestamp_received, version.
struct IntercomponentRequest {
  omu::types::string_t service_id;
  omu::types::string_t request_id;
  omu::types::vector_t<omu::uint8> infrastructure_data;
  omu::uint64 timestamp_received = 0;
  ClientInfo client_info;
  omu::uint32 version = 0;

  OMU_SEROBJ_RECORD(0x3b5c7e09);
};

// Serialised as infrastructure_data, request_id, error_code, timestamp_received,
// client_timeout, version.
struct IntercomponentResult {
  omu::uint32 error_code = 0;
  omu::types::vector_t<omu::uint8> infrastructure_data;
  omu::types::string_t request_id;
  omu::uint64 timestamp_received = 0;
  omu::uint32 client_timeout = 0;
  omu::uint32 version = 0;

  OMU_SEROBJ_RECORD(0x3b5c7e0a);
};

}  // namespace service
}  // namespace zulframework
