/*
 * Describes the request and result exchanged between components for serialization. Both wrap the
 * infrastructure data as raw bytes, so these tables know nothing of its inner structure. Both also
 * carry request_id, timestamp_received and version, with the same types on either side.
 */
#include "zulframework/records/intercomponent.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zulframework {
namespace service {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

// The request_id is a string here, unlike the Int32 requestId inside the infrastructure records.
// The nested client_info brings in the fields of ClientInfo's own table.
const omu::SerObjFieldDescriptor kIntercomponentRequestFields[] = {
    Value(sertype::String, "service_id", OMU_SERFIELD_AT(IntercomponentRequest, service_id)),
    Bytes("infrastructure_data", OMU_SERFIELD_AT(IntercomponentRequest, infrastructure_data)),
    Value(sertype::String, "request_id", OMU_SERFIELD_AT(IntercomponentRequest, request_id)),
    Record<ClientInfo>("client_info", OMU_SERFIELD_OFFSET(IntercomponentRequest, client_info)),
    Value(sertype::Int64, "timestamp_received", OMU_SERFIELD_AT(IntercomponentRequest, timestamp_received)),
    Value(sertype::Int32, "version", OMU_SERFIELD_AT(IntercomponentRequest, version)),
    End(),
};

// In place of the service id and client info, the result has an error code and a client timeout.
const omu::SerObjFieldDescriptor kIntercomponentResultFields[] = {
    Bytes("infrastructure_data", OMU_SERFIELD_AT(IntercomponentResult, infrastructure_data)),
    Value(sertype::String, "request_id", OMU_SERFIELD_AT(IntercomponentResult, request_id)),
    Value(sertype::Int32, "error_code", OMU_SERFIELD_AT(IntercomponentResult, error_code)),
    Value(sertype::Int64, "timestamp_received", OMU_SERFIELD_AT(IntercomponentResult, timestamp_received)),
    Value(sertype::Int32, "client_timeout", OMU_SERFIELD_AT(IntercomponentResult, client_timeout)),
    Value(sertype::Int32, "version", OMU_SERFIELD_AT(IntercomponentResult, version)),
    End(),
};

}  // namespace

OMU_SEROBJ_DEFINE_RECORD(IntercomponentRequest, "IntercomponentRequest", kIntercomponentRequestFields);
OMU_SEROBJ_DEFINE_RECORD(IntercomponentResult, "IntercomponentResult", kIntercomponentResultFields);

}  // namespace service
}  // namespace zulframework
