/*
 * Describes module versions, modules and keyed user data for serialization. ModuleInfoParsed nests
 * a ModuleVersionNumber, and other records hold vectors of ModuleInfoParsed and
 * UserAdditionalData, so a change to these tables reaches those records too.
 */
#include "zulframework/records/module_info.h"

#include "omu/serialization/descriptor/field_table.h"

namespace zul {
namespace {

using namespace omu::serfield;
namespace sertype = omu::sertype;

// Each part is described as 16 bits wide, so a build number such as 70000 does not fit.
const omu::SerObjFieldDescriptor kModuleVersionNumberFields[] = {
    Value(sertype::Int16, "major", OMU_SERFIELD_AT(ModuleVersionNumber, major)),
    Value(sertype::Int16, "minor", OMU_SERFIELD_AT(ModuleVersionNumber, minor)),
    Value(sertype::Int16, "revision", OMU_SERFIELD_AT(ModuleVersionNumber, revision)),
    Value(sertype::Int16, "build", OMU_SERFIELD_AT(ModuleVersionNumber, build)),
    End(),
};

// The name is a UTF-16 string, unlike the String fields of ClientInfo.
const omu::SerObjFieldDescriptor kModuleInfoParsedFields[] = {
    Value(sertype::U16String, "name", OMU_SERFIELD_AT(ModuleInfoParsed, name)),
    Record<ModuleVersionNumber>("versionNumber", OMU_SERFIELD_OFFSET(ModuleInfoParsed, versionNumber)),
    End(),
};

// The data is raw bytes; only dataKey tells entries apart.
const omu::SerObjFieldDescriptor kUserAdditionalDataFields[] = {
    Value(sertype::Int32, "dataKey", OMU_SERFIELD_AT(UserAdditionalData, dataKey)),
    Bytes("data", OMU_SERFIELD_AT(UserAdditionalData, data)),
    End(),
};

}  // namespace

OMU_SEROBJ_DEFINE_RECORD(ModuleVersionNumber, "ModuleVersionNumber", kModuleVersionNumberFields);
OMU_SEROBJ_DEFINE_RECORD(ModuleInfoParsed, "ModuleInfoParsed", kModuleInfoParsedFields);
OMU_SEROBJ_DEFINE_RECORD(UserAdditionalData, "UserAdditionalData", kUserAdditionalDataFields);

}  // namespace zul
