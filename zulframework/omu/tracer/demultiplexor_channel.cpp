/*
 * Passes each trace entry on to a changeable set of channels. The list is not modified once
 * published: adding or removing builds a copy and swaps the pointer under the exclusive lock.
 * Write takes the current list under the shared lock and calls the channels without it.
 * CompleteConstruction must create the lock before any of this.
 */
#include "omu/tracer/demultiplexor_channel.h"

#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"

namespace omu {
namespace tracer {

DemultiplexorChannel::DemultiplexorChannel(IServiceLocator* locator) : ObjectRootEx(locator) {}

DemultiplexorChannel::~DemultiplexorChannel() = default;

result_t DemultiplexorChannel::CompleteConstruction() { return m_lock.Create(); }

result_t DemultiplexorChannel::Write(const TraceEntry& entry) {
  std::shared_ptr<const ChannelList> channels;
  {
    const result_t locked = m_lock.LockShared();
    if (Failed(locked)) return locked;
    channels = m_channels;
    m_lock.Unlock();
  }
  if (!channels) return sOk;
  // The copied pointer keeps the channels alive, so one removed meanwhile may still get this
  // entry. One channel's failure does not keep the entry from the others.
  for (const objptr_t<IChannel>& channel : *channels) channel->Write(entry);
  return sOk;
}

result_t DemultiplexorChannel::AddChannel(IChannel* channel) {
  if (!channel) return errInvalidArgument;
  return ResultBoundary([&] {
    // Declared first: the old list (and the references it holds) goes after
    // the lock has been left.
    std::shared_ptr<const ChannelList> old;
    sync::ExclusiveLockGuard guard(m_lock);
    auto next = std::make_shared<ChannelList>();
    if (m_channels) *next = *m_channels;
    next->push_back(objptr_t<IChannel>(channel));
    old = std::exchange(m_channels, std::move(next));
    return sOk;
  });
}

result_t DemultiplexorChannel::RemoveChannel(IChannel* channel) {
  if (!channel) return errInvalidArgument;
  return ResultBoundary([&] {
    std::shared_ptr<const ChannelList> old;
    sync::ExclusiveLockGuard guard(m_lock);
    if (!m_channels) return errNotFound;
    for (std::size_t i = 0; i < m_channels->size(); ++i) {
      // Only the first match goes. A channel added twice stays in the list once and needs a second
      // call.
      if ((*m_channels)[i].Get() != channel) continue;
      auto next = std::make_shared<ChannelList>(*m_channels);
      next->erase(next->begin() + i);
      old = std::exchange(m_channels, std::move(next));
      return sOk;
    }
    return errNotFound;
  });
}

}  // namespace tracer
}  // namespace omu
