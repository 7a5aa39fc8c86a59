// Field tables of the thread manager's settings records; the module's
// class-info pointers receive their descriptors at load.
#include "omu/serialization/descriptor/field_table.h"
#include "omu/threading/thread_settings.h"

namespace omu {
namespace {

using namespace serfield;

// idleTimeout becomes the timeout of WaitForSingleObject, so it is in milliseconds, and
// 0xFFFFFFFF, the same bits as -1 in an Int32, lets parked threads wait without limit.
const SerObjFieldDescriptor kThreadManagerSettingsFields[] = {
    Value(sertype::Int32, "maximumThreads", OMU_SERFIELD_AT(ThreadManagerSettings, maximumThreads)),
    Value(sertype::Int32, "idleTimeout", OMU_SERFIELD_AT(ThreadManagerSettings, idleTimeout)),
    End(),
};

// A taskQueueMaxLength of -1 has the bits of 0xFFFFFFFF, which ThreadPool2::Init replaces by
// 0x1000000. asyncReservation is described as one byte and is passed on to StartWorkers.
const SerObjFieldDescriptor kThreadPoolSettingsFields[] = {
    Value(sertype::Int32, "minimumThreads", OMU_SERFIELD_AT(ThreadPoolSettings, minimumThreads)),
    Value(sertype::Int32, "maximumThreads", OMU_SERFIELD_AT(ThreadPoolSettings, maximumThreads)),
    Value(sertype::Int32, "taskQueueMaxLength",
          OMU_SERFIELD_AT(ThreadPoolSettings, taskQueueMaxLength)),
    Value(sertype::Int32, "idleTimeout", OMU_SERFIELD_AT(ThreadPoolSettings, idleTimeout)),
    Value(sertype::BoolByte, "asyncReservation",
          OMU_SERFIELD_AT(ThreadPoolSettings, asyncReservation)),
    End(),
};

}  // namespace

// Name, type and table must belong together: a table of the other record would describe offsets
// into the wrong structure.
OMU_SEROBJ_DEFINE_RECORD(ThreadManagerSettings, "omu::ThreadManagerSettings",
                         kThreadManagerSettingsFields);
OMU_SEROBJ_DEFINE_RECORD(ThreadPoolSettings, "omu::ThreadPoolSettings", kThreadPoolSettingsFields);

}  // namespace omu
