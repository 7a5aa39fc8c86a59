/*
 * Describes the infrastructure request and response for serialization. Each is an envelope around
 * a list: a request holds ClientRequestData entries, a response holds ServiceResponseData entries.
 * Tables name each member, its type and its position, and the macros at the end bind each table to
 * its record.
 */
#include "zulframework/records/infrastructure.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zul {
namespace proto {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

using UserData = omu::types::vector_t<UserAdditionalData>;

// The clientProductInfo entry is a 16-bit value, not a nested ProductInfo. The requestId has the
// same Int32 type as in ServiceResponseData, so change both together.
const omu::SerObjFieldDescriptor kClientRequestDataFields[] = {
    Value(sertype::Int32, "requestId", OMU_SERFIELD_AT(ClientRequestData, requestId)),
    Bytes("data", OMU_SERFIELD_AT(ClientRequestData, data)),
    Value(sertype::Int16, "clientProductInfo", OMU_SERFIELD_AT(ClientRequestData, clientProductInfo)),
    Value(sertype::Int32, "clientId", OMU_SERFIELD_AT(ClientRequestData, clientId)),
    RecordVector<UserData>("userAdditionalData", OMU_SERFIELD_AT(ClientRequestData, userAdditionalData)),
    End(),
};

// Product data appears twice in different forms: productInfo is a single nested record,
// clientProductInfos a vector of such records. The single one uses Record with
// OMU_SERFIELD_OFFSET, the vector RecordVector with OMU_SERFIELD_AT; keep each helper with its
// macro.
const omu::SerObjFieldDescriptor kInfrastructureRequestFields[] = {
    Value(sertype::Int32, "keyId", OMU_SERFIELD_AT(InfrastructureRequest, keyId)),
    Bytes("header", OMU_SERFIELD_AT(InfrastructureRequest, header)),
    Value(sertype::BoolByte, "have_to_answer", OMU_SERFIELD_AT(InfrastructureRequest, have_to_answer)),
    RecordVector<omu::types::vector_t<ClientRequestData>>("requests",
                                                          OMU_SERFIELD_AT(InfrastructureRequest, requests)),
    Record<ProductInfo>("productInfo", OMU_SERFIELD_OFFSET(InfrastructureRequest, productInfo)),
    Value(sertype::Int32, "clientCapabilities", OMU_SERFIELD_AT(InfrastructureRequest, clientCapabilities)),
    Value(sertype::Int32, "clientTimeout", OMU_SERFIELD_AT(InfrastructureRequest, clientTimeout)),
    RecordVector<omu::types::vector_t<ProductInfo>>("clientProductInfos",
                                                    OMU_SERFIELD_AT(InfrastructureRequest, clientProductInfos)),
    End(),
};

// Each entry has an error and a signature of its own, apart from the signature of the enclosing
// response.
const omu::SerObjFieldDescriptor kServiceResponseDataFields[] = {
    Value(sertype::Int32, "requestId", OMU_SERFIELD_AT(ServiceResponseData, requestId)),
    Value(sertype::Int32, "error", OMU_SERFIELD_AT(ServiceResponseData, error)),
    Bytes("data", OMU_SERFIELD_AT(ServiceResponseData, data)),
    Bytes("signature", OMU_SERFIELD_AT(ServiceResponseData, signature)),
    Value(sertype::Int32, "ttl", OMU_SERFIELD_AT(ServiceResponseData, ttl)),
    End(),
};

// The serverTime member is described as DateTime, not as a plain integer like the ids, so its C++
// type must fit that descriptor.
const omu::SerObjFieldDescriptor kInfrastructureResponseFields[] = {
    Value(sertype::Int32, "keyId", OMU_SERFIELD_AT(InfrastructureResponse, keyId)),
    RecordVector<omu::types::vector_t<ServiceResponseData>>("responses",
                                                            OMU_SERFIELD_AT(InfrastructureResponse, responses)),
    Bytes("signature", OMU_SERFIELD_AT(InfrastructureResponse, signature)),
    Value(sertype::DateTime, "serverTime", OMU_SERFIELD_AT(InfrastructureResponse, serverTime)),
    End(),
};

}  // namespace

// Type and table must belong to the same record, since the positions in a table are valid for one
// struct only.
OMU_SEROBJ_DEFINE_RECORD(ClientRequestData, "ClientRequestData", kClientRequestDataFields);
OMU_SEROBJ_DEFINE_RECORD(InfrastructureRequest, "InfrastructureRequest", kInfrastructureRequestFields);
OMU_SEROBJ_DEFINE_RECORD(ServiceResponseData, "ServiceResponseData", kServiceResponseDataFields);
OMU_SEROBJ_DEFINE_RECORD(InfrastructureResponse, "InfrastructureResponse", kInfrastructureResponseFields);

}  // namespace proto
}  // namespace zul
