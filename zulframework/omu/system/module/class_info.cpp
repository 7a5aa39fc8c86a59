/*
 * Defines three global descriptor pointers, all null until something assigns them.
 */
#include "omu/module/class_info.h"

namespace omu {
namespace classinfo {

const SerObjDescriptor* threadManagerSettings = nullptr;
const SerObjDescriptor* threadPoolSettings = nullptr;
const SerObjDescriptor* threadPoolParams = nullptr;

}  // namespace classinfo
}  // namespace omu
