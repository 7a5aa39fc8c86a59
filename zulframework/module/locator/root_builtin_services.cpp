/*
 * Supplies the constant entries from which RootServiceLocator makes its built-in services. An
 * entry names the class lookup to use, the interface to request, the class id and the name shown
 * in failure traces. The thread manager and the timer stand outside the table because the root
 * handles them differently: the manager must exist before the pool, and the timer is created only
 * when first requested.
 */
#include "omu/cache/memory_cache_manager.h"
#include "omu/module/class_lookup.h"
#include "omu/threading/ithread_manager.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "omu/threading/thread_manager.h"
#include "omu/threading/timer.h"
#include "zulframework/locator/root_service_locator.h"

namespace omu {
namespace services {
namespace {

// An entry's getter takes only a class id and an output, so the locator argument is filled in here
// with null, which the serialization lookup ignores.
result_t FromSerializationTable(uint32 classId, IObjectFactory** out) {
  return serialization::GetObjectFactory(nullptr, classId, out);
}

using Entry = RootServiceLocator::BuiltinServiceEntry;

// Row 8 asks for the cache manager's constructor face, one that its class answers.
const Entry kRows[] = {
    {&FromSerializationTable, 0x239fc1db, 0x7bbedf0d, "OMU Binary Serializer"},
    {&FromSerializationTable, 0x16fb48d6, 0x79131e29, "OMU Storage Serializer"},
    {&FromSerializationTable, 0x570372fa, 0x624d978f, "OMU XML Storage Factory"},
    {&FromSerializationTable, 0x47eaa67d, 0x6332d8fd, "OMU XML Storage Factory 2"},
    {&FromSerializationTable, 0x65507d11, 0x6df6c1d8, "OMU Registry Storage Factory"},
    {&services::GetObjectFactory, OMU_UUID_OF(IThreadPool), 0x1b494082, "OMU Thread Pool"},
    {&services::GetObjectFactory, 0x4ecb4ca0, 0xcfc85774, "OMU Sync objects Factory"},
    {&services::GetObjectFactory, 0x8b877874, 0x50346620, "OMU Allocators Factory"},
    {&services::GetObjectFactory, OMU_UUID_OF(IMemoryCacheManagerConstructor), 0x81ac2edf,
     "OMU IO Cache Manager Factory"},
};

const Entry kThreadManager = {&services::GetObjectFactory, OMU_UUID_OF(IThreadManager),
                              threadpool::ThreadManager::kClassId, "OMU Thread Manager"};

const Entry kTimer = {&services::GetObjectFactory, OMU_UUID_OF(ITimer), Timer::kClassId, "OMU Timer"};

}  // namespace

// The rows are static data, so the pointer stays valid and is not the caller's to free. The count
// follows the array: nine rows as it stands.
const RootServiceLocator::BuiltinServiceEntry* RootServiceLocator::BuiltinServices(
    uint32* count) noexcept {
  *count = static_cast<uint32>(sizeof(kRows) / sizeof(kRows[0]));
  return kRows;
}

const RootServiceLocator::BuiltinServiceEntry& RootServiceLocator::ThreadManagerService() noexcept {
  return kThreadManager;
}

const RootServiceLocator::BuiltinServiceEntry& RootServiceLocator::TimerService() noexcept {
  return kTimer;
}

}  // namespace services
}  // namespace omu
