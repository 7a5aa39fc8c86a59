// The task scheduler with its schedules kept in an XML file: the host's
// persistent storage over the document's root, the schedule records made known
// to the serializer, a receiver called when its schedule falls due, and a
// second scheduler that finds the schedules again after a restart.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "guide/omu_helpers.h"
#include "omu/registries/registry_interfaces.h"
#include "omu/rtl/simple_object_base.h"
#include "omu/scheduler/ipersistent_storage.h"
#include "omu/scheduler/ischeduler.h"
#include "omu/scheduler/schedule_records.h"
#include "omu/scheduler/scheduler_impl.h"
#include "omu/storage/xml/ixml_storage.h"
#include "omu/text/conversions.h"
#include "omu/threading/ishutdown.h"

using guide::Check;
using omu::objptr_t;
using omu::result_t;
using omu::uint32;

namespace {

// The scheduler loads its schedules from, and saves them into, the storage tree
// that its locator offers as omu::scheduler::IPersistentStorage. This one hands
// every slot on to the root node of a storage document (here an XML file).
class PersistentDocument
    : public omu::SimpleObjectBase<omu::NoServiceStrategy, omu::scheduler::IPersistentStorage> {
 public:
  explicit PersistentDocument(objptr_t<omu::IStorage> root) : m_root(std::move(root)) {}

  result_t AppendNode(const char* name, omu::IStorage** node) override { return m_root->AppendNode(name, node); }
  result_t RemoveNode(const char* name) override { return m_root->RemoveNode(name); }
  result_t GetNode(uint32 index, omu::IStorage** node) override { return m_root->GetNode(index, node); }
  result_t GetNode(const char* name, omu::IStorage** node) override { return m_root->GetNode(name, node); }
  result_t GetName(char* buffer, uint32* size) override { return m_root->GetName(buffer, size); }
  result_t GetNodesCount(uint32* count) override { return m_root->GetNodesCount(count); }
  result_t GetNodeName(uint32 index, char* buffer, uint32* size) override {
    return m_root->GetNodeName(index, buffer, size);
  }
  result_t GetValuesCount(uint32* count) override { return m_root->GetValuesCount(count); }
  result_t GetValueName(uint32 index, char* buffer, uint32* size) override {
    return m_root->GetValueName(index, buffer, size);
  }
  result_t SetValue(const char* name, const omu::types::variant_t* value, omu::storage_option_t option) override {
    return m_root->SetValue(name, value, option);
  }
  result_t GetValue(uint32 index, omu::types::variant_t* value, omu::storage_option_t option) override {
    return m_root->GetValue(index, value, option);
  }
  result_t GetValue(const char* name, omu::types::variant_t* value, omu::storage_option_t option) override {
    return m_root->GetValue(name, value, option);
  }
  result_t Flush() override { return m_root->Flush(); }

 private:
  objptr_t<omu::IStorage> m_root;
};

// Called on a pool thread whenever one of its schedules falls due.
class Receiver : public omu::SimpleObjectBase<omu::NoServiceStrategy, omu::scheduler::IScheduleReceiver> {
 public:
  result_t OnSchedule(uint32 scheduleId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("receiver: schedule %u is due\n", scheduleId);
    m_delivered = true;
    m_changed.notify_all();
    return omu::sOk;
  }
  // false when nothing was delivered within a minute.
  bool WaitForDelivery() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_delivered; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_delivered = false;
};

// The key of the registration; the service registry refuses key 0.
constexpr uint32 kStorageKey = 1;

// The receiver's 16-byte id: the scheduler keeps schedules per receiver id.
const omu::guid_t kReceiverId = {{0x6a, 0x1f, 0x20, 0x5c, 0x3b, 0x44, 0x4e, 0x0d,
                                  0x9a, 0x71, 0x08, 0xc2, 0x55, 0xe3, 0x10, 0x01}};

// A scheduler whose schedules live in the XML file at path (made when missing).
class PersistentScheduler {
 public:
  PersistentScheduler(omu::IServiceLocator* root, const std::string& path) : m_root(root) {
    const omu::types::u16string_t fileName = omu::text::ToUtf16(path.c_str());
    objptr_t<omu::IStorage> document;
    Check(guide::Get<omu::IXmlStorageFactory>(root)->OpenFile(&fileName, false, document.Ref()), "OpenFile");
    objptr_t<PersistentDocument> storage;
    storage.Attach(new PersistentDocument(document));
    const uint32 ids[] = {OMU_UUID_OF(omu::scheduler::IPersistentStorage)};
    Check(guide::Get<omu::IServiceRegistry>(root)->RegisterService(kStorageKey, ids, ids + 1, storage.Get()),
          "RegisterService");
    // The scheduler loads its schedules at creation.
    omu::result_t result = 0;
    scheduler = guide::Create<omu::scheduler::IScheduler>(omu::scheduler::SchedulerImpl::kClassId, root, &result);
    Check(result, "creating the scheduler");
    // 1: deliveries run as tasks of the root's thread pool.
    Check(guide::Query<omu::scheduler::ISchedulerConstruct>(scheduler.Get())->Construct(1), "Construct");
  }

  // Stopping saves the schedules (and flushes the file); then the storage goes.
  ~PersistentScheduler() {
    Check(guide::Query<omu::IShutdown>(scheduler.Get())->Shutdown(), "scheduler Shutdown");
    scheduler.Reset();
    Check(guide::Get<omu::IServiceRegistry>(m_root)->UnregisterService(kStorageKey), "UnregisterService");
  }

  objptr_t<omu::scheduler::IScheduler> scheduler;

 private:
  omu::IServiceLocator* m_root;
};

void PrintFile(const std::string& path) {
  std::ifstream in(path);
  std::printf("== %s\n%s\n", std::filesystem::path(path).filename().c_str(),
              std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
}

}  // namespace

int main() {
  char folderTemplate[] = "/tmp/guide-scheduler-XXXXXX";
  if (!mkdtemp(folderTemplate)) return 1;
  const std::string path = std::string(folderTemplate) + "/schedules.xml";

  auto root = guide::CreateRoot();
  auto allocator = guide::Get<omu::IAllocator>(root.Get());

  bool delivered = false;
  {
    PersistentScheduler first(root.Get(), path);
    objptr_t<Receiver> receiver;
    receiver.Attach(new Receiver);
    Check(first.scheduler->AttachReceiver(kReceiverId, receiver.Get()), "AttachReceiver");
    // Schedule 1 falls due as soon as scheduling starts; schedule 2 once an hour.
    Check(first.scheduler->SetSchedule(kReceiverId, 1,
                                       omu::scheduler::MakeSchedule<omu::scheduler::OnStartSchedule>(allocator.Get())),
          "SetSchedule 1");
    omu::scheduler::SecondsSchedule hourly;
    hourly.periodInSeconds = 3600;
    Check(first.scheduler->SetSchedule(kReceiverId, 2, omu::scheduler::MakeSchedule(allocator.Get(), hourly)),
          "SetSchedule 2");
    Check(first.scheduler->StartScheduling(), "StartScheduling");
    delivered = receiver->WaitForDelivery();
    Check(first.scheduler->StopScheduling(), "StopScheduling");
    Check(first.scheduler->DetachReceiver(kReceiverId), "DetachReceiver");
  }
  PrintFile(path);

  {
    PersistentScheduler second(root.Get(), path);
    omu::types::vector_t<omu::scheduler::ScheduleDescriptor> rows;
    Check(second.scheduler->GetSchedules(kReceiverId, rows), "GetSchedules");
    for (const auto& row : rows)
      std::printf("after the restart: schedule %u of kind 0x%08x\n", row.scheduleId,
                  omu::scheduler::HeldScheduleId(row.schedule));
  }

  allocator.Reset();
  guide::ShutDown(root);
  std::filesystem::remove_all(folderTemplate);
  return delivered ? 0 : 1;
}
