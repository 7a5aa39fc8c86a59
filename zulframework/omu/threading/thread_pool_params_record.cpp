// Field table of the priority pool's settings record; the module's class-info
// pointer receives its descriptor at load.
#include "omu/serialization/descriptor/field_table.h"
#include "omu/threading/thread_pool_params.h"

namespace omu {
namespace {

using namespace serfield;

// The entries match the fields that ThreadPool::GetParams fills. Counts are described as Int32, so
// the TasksQueueMaxLen of 0xFFFFFFFF that ThreadPool takes as its longest queue has the same bits
// as -1. End() closes the table and must stay last.
const SerObjFieldDescriptor kThreadPoolParamsFields[] = {
    Value(sertype::Int32, "MinimumThreads", OMU_SERFIELD_AT(ThreadPoolParams, MinimumThreads)),
    Value(sertype::Int32, "MaximumThreads", OMU_SERFIELD_AT(ThreadPoolParams, MaximumThreads)),
    Value(sertype::Int32, "DefaultThreadPriority",
          OMU_SERFIELD_AT(ThreadPoolParams, DefaultThreadPriority)),
    Value(sertype::BoolByte, "AllowTerminating",
          OMU_SERFIELD_AT(ThreadPoolParams, AllowTerminating)),
    Value(sertype::Int32, "TerminateTimeout", OMU_SERFIELD_AT(ThreadPoolParams, TerminateTimeout)),
    Value(sertype::Int32, "YieldTimeout", OMU_SERFIELD_AT(ThreadPoolParams, YieldTimeout)),
    Value(sertype::Int32, "TasksQueueMaxLen", OMU_SERFIELD_AT(ThreadPoolParams, TasksQueueMaxLen)),
    Value(sertype::Int32, "MaxIdleTimeout", OMU_SERFIELD_AT(ThreadPoolParams, MaxIdleTimeout)),
    End(),
};

}  // namespace

// Has to stand in this file, because the table is in an unnamed namespace and can't be reached
// from elsewhere.
OMU_SEROBJ_DEFINE_RECORD(ThreadPoolParams, "omu::ThreadPoolParams", kThreadPoolParamsFields);

}  // namespace omu
