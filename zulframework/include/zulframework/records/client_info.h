// zulframework::service::ClientInfo: the sender of one request. The receivers
// fill protocol_ ("TCP" or "UDP"), ip_address_ (dotted IPv4 text) and port_ for
// every request and leave product_info_ empty. The trailing additional_data_
// member is not in the field table, so the serializers never touch it.
// Type name "zulframework::serviceClientInfo" (without a separator, as peers know it).
#pragma once

#include "omu/serialization/descriptor/record.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"
#include "zulframework/records/module_info.h"
#include "zulframework/records/product_info.h"

namespace zulframework {
namespace service {

struct ClientInfo {
  zul::proto::ProductInfo product_info_;
  omu::types::string_t protocol_;
  omu::types::string_t ip_address_;
  omu::uint16 port_ = 0;
  omu::types::vector_t<zul::UserAdditionalData> additional_data_;

  OMU_SEROBJ_RECORD(0x7c8b7177);
};

}  // namespace service
}  // namespace zulframework
