/*
 * Describes ProductInfo, which other records nest singly or in vectors, for serialization.
 */
#include "zulframework/records/product_info.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zul {
namespace proto {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

// The version parts differ in width: version1 to version3 and hotfix are single bytes, version4
// has 16 bits, so 300 fits only in version4. The vector type of userAdditionalData is taken from
// the member by decltype, so the entry follows a change of its declaration.
const omu::SerObjFieldDescriptor kProductInfoFields[] = {
    Bytes("pcid", OMU_SERFIELD_AT(ProductInfo, pcid)),
    Value(sertype::Byte, "version1", OMU_SERFIELD_AT(ProductInfo, version1)),
    Value(sertype::Byte, "version2", OMU_SERFIELD_AT(ProductInfo, version2)),
    Value(sertype::Byte, "version3", OMU_SERFIELD_AT(ProductInfo, version3)),
    Value(sertype::Int16, "version4", OMU_SERFIELD_AT(ProductInfo, version4)),
    Value(sertype::Byte, "hotfix", OMU_SERFIELD_AT(ProductInfo, hotfix)),
    Value(sertype::Byte, "type", OMU_SERFIELD_AT(ProductInfo, type)),
    Identifier("machineId", OMU_SERFIELD_AT(ProductInfo, machineId)),
    RecordVector<decltype(ProductInfo::userAdditionalData)>("userAdditionalData",
                                                            OMU_SERFIELD_AT(ProductInfo, userAdditionalData)),
    End(),
};

}  // namespace

OMU_SEROBJ_DEFINE_RECORD(ProductInfo, "ProductInfo", kProductInfoFields);

}  // namespace proto
}  // namespace zul
