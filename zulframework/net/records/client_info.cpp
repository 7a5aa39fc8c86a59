/*
 * Describes ClientInfo for serialization by a table of field names, types and positions, which the
 * closing macro ties to the record.
 */
#include "zulframework/records/client_info.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zulframework {
namespace service {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

// additional_data_ is deliberately not described.
const omu::SerObjFieldDescriptor kClientInfoFields[] = {
    Record<zul::proto::ProductInfo>("product_info_", OMU_SERFIELD_OFFSET(ClientInfo, product_info_)),
    Value(sertype::String, "protocol_", OMU_SERFIELD_AT(ClientInfo, protocol_)),
    Value(sertype::String, "ip_address_", OMU_SERFIELD_AT(ClientInfo, ip_address_)),
    Value(sertype::Int16, "port_", OMU_SERFIELD_AT(ClientInfo, port_)),
    End(),
};

}  // namespace

// A member added to the struct stays out of the description until it gets its own entry before
// End().
OMU_SEROBJ_DEFINE_RECORD(ClientInfo, "zulframework::serviceClientInfo", kClientInfoFields);

}  // namespace service
}  // namespace zulframework
