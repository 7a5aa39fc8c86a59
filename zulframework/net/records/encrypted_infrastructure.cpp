/*
 * Describes the encrypted request and response records for serialization. The full request carries
 * an encrypted key and a key id beside its data, while the other two carry a session token
 * instead. Those two take their tables from one template.
 */
#include "zulframework/records/encrypted_infrastructure.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zul {
namespace proto {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

const omu::SerObjFieldDescriptor kEncInfraRequestFullFields[] = {
    Bytes("data", OMU_SERFIELD_AT(EncInfraRequestFull, data)),
    Bytes("encAesKey", OMU_SERFIELD_AT(EncInfraRequestFull, encAesKey)),
    Value(sertype::Int32, "rsaKeyId", OMU_SERFIELD_AT(EncInfraRequestFull, rsaKeyId)),
    End(),
};

// The token-bound request and the response share one shape.
template <class T>
struct TokenFields {
  // Each T gets its own table, because the positions must be computed from the struct they are
  // used on.
  static constexpr omu::SerObjFieldDescriptor kFields[] = {
      Bytes("data", OMU_SERFIELD_AT(T, data)),
      Bytes("encSessionToken", OMU_SERFIELD_AT(T, encSessionToken)),
      End(),
  };
};

}  // namespace

OMU_SEROBJ_DEFINE_RECORD(EncInfraRequestFull, "EncInfraRequestFull", kEncInfraRequestFullFields);
OMU_SEROBJ_DEFINE_RECORD(EncInfraRequestToken, "EncInfraRequestToken", TokenFields<EncInfraRequestToken>::kFields);
OMU_SEROBJ_DEFINE_RECORD(EncInfraResponse, "EncInfraResponse", TokenFields<EncInfraResponse>::kFields);

}  // namespace proto
}  // namespace zul
