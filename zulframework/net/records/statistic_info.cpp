/*
 * Describes three statistics records for serialization: one about a product, one about the
 * operating system and one that combines fields of both. Modules are nested records and patches
 * are bare GUIDs, so the two lists need different helpers. The two vector aliases are shared by
 * the product and the combined table.
 */
#include "zulframework/records/statistic_info.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zul {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

using ModulesInfo = omu::types::vector_t<ModuleInfoParsed>;
using PatchesInfo = omu::types::vector_t<omu::guid_t>;

// Patches go through Identifiers because their elements are guid_t values without a field table;
// RecordVector is for elements that are described records.
const omu::SerObjFieldDescriptor kProductStatisticInfoFields[] = {
    RecordVector<ModulesInfo>("modulesInfo", OMU_SERFIELD_AT(ProductStatisticInfo, modulesInfo)),
    Identifiers<PatchesInfo>("patchesInfo", OMU_SERFIELD_AT(ProductStatisticInfo, patchesInfo)),
    Value(sertype::Int32, "updateTarget", OMU_SERFIELD_AT(ProductStatisticInfo, updateTarget)),
    End(),
};

// The service pack is a UTF-16 string here, and processorType is a single byte while the other
// numbers are Int32.
const omu::SerObjFieldDescriptor kOsStatisticInfoFields[] = {
    Value(sertype::Int32, "platformId", OMU_SERFIELD_AT(OsStatisticInfo, platformId)),
    Value(sertype::Int32, "osMajor", OMU_SERFIELD_AT(OsStatisticInfo, osMajor)),
    Value(sertype::Int32, "osMinor", OMU_SERFIELD_AT(OsStatisticInfo, osMinor)),
    Value(sertype::Int32, "build", OMU_SERFIELD_AT(OsStatisticInfo, build)),
    Value(sertype::U16String, "servicePack", OMU_SERFIELD_AT(OsStatisticInfo, servicePack)),
    Value(sertype::U16String, "edition", OMU_SERFIELD_AT(OsStatisticInfo, edition)),
    Value(sertype::Int32, "osProperties", OMU_SERFIELD_AT(OsStatisticInfo, osProperties)),
    Value(sertype::Byte, "processorType", OMU_SERFIELD_AT(OsStatisticInfo, processorType)),
    End(),
};

// The first four fields match OsStatisticInfo, but servicePack is an Int32 here, so the two tables
// are not interchangeable. Edition and processorType have no entry.
const omu::SerObjFieldDescriptor kCommonStatisticInfoFields[] = {
    Value(sertype::Int32, "platformId", OMU_SERFIELD_AT(CommonStatisticInfo, platformId)),
    Value(sertype::Int32, "osMajor", OMU_SERFIELD_AT(CommonStatisticInfo, osMajor)),
    Value(sertype::Int32, "osMinor", OMU_SERFIELD_AT(CommonStatisticInfo, osMinor)),
    Value(sertype::Int32, "build", OMU_SERFIELD_AT(CommonStatisticInfo, build)),
    Value(sertype::Int32, "servicePack", OMU_SERFIELD_AT(CommonStatisticInfo, servicePack)),
    RecordVector<ModulesInfo>("modulesInfo", OMU_SERFIELD_AT(CommonStatisticInfo, modulesInfo)),
    Identifiers<PatchesInfo>("patchesInfo", OMU_SERFIELD_AT(CommonStatisticInfo, patchesInfo)),
    Value(sertype::Int32, "updateTarget", OMU_SERFIELD_AT(CommonStatisticInfo, updateTarget)),
    Value(sertype::Int32, "osProperties", OMU_SERFIELD_AT(CommonStatisticInfo, osProperties)),
    End(),
};

}  // namespace

// Each table is bound to the struct its positions were taken from.
OMU_SEROBJ_DEFINE_RECORD(ProductStatisticInfo, "ProductStatisticInfo", kProductStatisticInfoFields);
OMU_SEROBJ_DEFINE_RECORD(OsStatisticInfo, "OsStatisticInfo", kOsStatisticInfoFields);
OMU_SEROBJ_DEFINE_RECORD(CommonStatisticInfo, "CommonStatisticInfo", kCommonStatisticInfoFields);

}  // namespace zul
