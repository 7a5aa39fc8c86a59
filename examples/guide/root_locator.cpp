// The root service locator from creation to shutdown: the framework's own traces
// on the console, the built-in services asked for by interface, an object
// created by class id, and a failure explained by its trace.
#include <cstdio>

#include "guide/omu_helpers.h"
#include "omu/allocator.h"
#include "omu/scheduler/ischeduler.h"
#include "omu/scheduler/scheduler_impl.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"
#include "omu/storage/xml/ixml_storage.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "omu/trace/trace.h"
#include "omu/tracer.h"
#include "omu/tracer/console_channel.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/itracer_configurator.h"

using guide::Check;
using omu::objptr_t;

namespace {

// The root's own tracer has no channel: until it gets one, every trace of the
// framework (its explanations of failures included) goes nowhere. A formatting
// channel gives each line its time, thread and level; the console channel
// writes it to standard output.
void TraceToConsole(omu::IServiceLocator* root, int maxLevel) {
  auto console = guide::Create<omu::tracer::IChannel>(omu::tracer::ConsoleChannel::kClassId, root);
  auto prefix = guide::Create<omu::tracer::IFormattingChannelConfigurator>(
      omu::tracer::FormattingChannel::kClassId, root);
  Check(prefix->SetChannel(console.Get()), "prefix->SetChannel");
  auto tracer = guide::Query<omu::tracer::ITracerConfigurator>(guide::Get<omu::ITracer>(root).Get());
  Check(tracer->SetChannel(guide::Query<omu::tracer::IChannel>(prefix.Get()).Get()), "SetChannel");
  Check(tracer->SetMaxLevel(maxLevel), "SetMaxLevel");
}

template <class I>
void Ask(omu::IServiceLocator* root, const char* name) {
  omu::result_t result = 0;
  const bool found = static_cast<bool>(guide::Get<I>(root, &result));
  std::printf("%-28s %s\n", name, found ? "offered" : guide::ResultText(result).c_str());
}

}  // namespace

int main() {
  auto root = guide::CreateRoot();
  TraceToConsole(root.Get(), 500);
  OMU_TRACE(guide::Get<omu::ITracer>(root.Get()), 500) << "guide: the root's tracer writes to the console";

  Ask<omu::IAllocator>(root.Get(), "IAllocator");
  Ask<omu::IThreadPool>(root.Get(), "IThreadPool");
  Ask<omu::ITimer>(root.Get(), "ITimer");
  Ask<omu::IBinarySerializer>(root.Get(), "IBinarySerializer");
  Ask<omu::IStorageSerializer>(root.Get(), "IStorageSerializer");
  Ask<omu::IXmlStorageFactory>(root.Get(), "IXmlStorageFactory");
  Ask<omu::scheduler::IScheduler>(root.Get(), "IScheduler");

  // The scheduler is no built-in service: it is made by class id. It needs a
  // persistent storage that this program has not registered, so the creation
  // fails; the trace above the result says why.
  omu::result_t result = 0;
  auto scheduler = guide::Create<omu::scheduler::IScheduler>(omu::scheduler::SchedulerImpl::kClassId,
                                                             root.Get(), &result);
  guide::PrintResult("creating the scheduler", result);
  if (scheduler || result != omu::errNoInterface) return 1;

  guide::ShutDown(root);
  std::printf("root locator shut down\n");
  return 0;
}
