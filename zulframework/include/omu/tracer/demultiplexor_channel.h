// omu::tracer::DemultiplexorChannel: hands every entry to each channel of a
// list, in order of addition; their results are ignored and Write answers 0.
//
// The list is an immutable snapshot replaced whole by AddChannel and
// RemoveChannel under the exclusive lock; Write takes the current snapshot
// under the shared lock and calls the channels outside it, so a listed
// channel that traces back into this one cannot deadlock against a waiting
// change. A channel removed while a write is under way may still receive that
// entry; the snapshot keeps it alive until then. The channel holds a counted
// reference to each listed channel.
//
// Created through the class table; CompleteConstruction creates the lock.
#pragma once

#include <memory>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/rwlock.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/idemultiplexor_channel_configurator.h"
#include "omu/types/vector.h"

namespace omu {
namespace tracer {

class DemultiplexorChannel : public IChannel,
                             public IDemultiplexorChannelConfigurator,
                             public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x9ec3658a;

  OMU_INTERFACE_MAP(IChannel, IDemultiplexorChannelConfigurator)

  explicit DemultiplexorChannel(IServiceLocator* locator);
  ~DemultiplexorChannel() override;

  // Creates the lock's semaphores: 0 or the mapped system error.
  result_t CompleteConstruction();

  result_t Write(const TraceEntry& entry) override;
  result_t AddChannel(IChannel* channel) override;
  result_t RemoveChannel(IChannel* channel) override;

 private:
  using ChannelList = types::vector_t<objptr_t<IChannel>>;

  std::shared_ptr<const ChannelList> m_channels;
  sync::RWLock m_lock;
};

}  // namespace tracer
}  // namespace omu
