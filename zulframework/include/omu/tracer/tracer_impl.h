// omu::tracer::TracerImpl: the framework's own ITracer.
//
// It refuses messages above its maximum level (compared unsigned, so negative
// levels are refused) and every message while it has no channel. Message
// buffers are blocks of the creating locator's allocator, 4 bytes larger than
// asked, with the level of the message in the first 4 bytes; the caller gets
// the address after them. CommitMessage turns the message into a TraceEntry,
// hands it to the channel outside the lock and frees the block.
//
// Channel and maximum level are atomics: the level filter reads them without
// the lock while the configurator changes them. A commit holds its own
// reference to the channel, so a channel replaced meanwhile lives until that
// commit has finished with it.
//
// Created through the class table (GenericObjectFactory, Object<...,
// LocatorObjectFactory>); CompleteConstruction creates the lock.
#pragma once

#include <atomic>

#include "omu/allocator.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/rwlock.h"
#include "omu/tracer.h"
#include "omu/tracer/itracer_configurator.h"

namespace omu {
namespace tracer {

class TracerImpl : public ITracer, public ITracerConfigurator, public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x16fafd30;
  static constexpr int kInitialMaxLevel = 1000;

  OMU_INTERFACE_MAP(ITracer, ITracerConfigurator)

  // Takes the locator's allocator; throws when the locator offers none.
  explicit TracerImpl(IServiceLocator* locator);
  ~TracerImpl() override;

  // Creates the lock's semaphores: 0 or the mapped system error.
  result_t CompleteConstruction();

  result_t GetMessageBuffer(int level, char** buffer, std::size_t size) override;
  result_t CommitMessage(const char* buffer, std::size_t length) override;

  result_t SetChannel(IChannel* channel) override;
  result_t GetChannel(IChannel** channel) override;
  result_t SetMaxLevel(int level) override;
  result_t GetMaxLevel(int* level) override;

 private:
  IAllocator* allocator_;
  std::atomic<int> maxLevel_{kInitialMaxLevel};
  std::atomic<IChannel*> channel_{nullptr};
  sync::RWLock lock_;
};

}  // namespace tracer
}  // namespace omu
