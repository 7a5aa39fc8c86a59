// omu::scheduler::IPersistentStorage: the root node of a storage tree that
// whoever hosts the scheduler registers with its locator. The scheduler loads
// its schedules from it at creation and saves them into it; Flush makes the
// tree durable.
#pragma once

#include "omu/serialization/storage/istorage.h"

namespace omu {
namespace scheduler {

struct IPersistentStorage : IStorage {
  OMU_INTERFACE_ID(0x0eecd30a);

 protected:
  ~IPersistentStorage() = default;
};

}  // namespace scheduler
}  // namespace omu
