// omu::tracer::FormattingChannel: gives every trace line its prefix.
//
// For each entry it expands its pattern (default "%X\t%I\t%p\t": local time,
// thread id and level name, each followed by a tab) into a 1024-byte area on
// the writing thread's stack, sets the entry's prefix to the result and passes
// the entry on to the next channel, whose result it returns (1 with no next
// channel). A pattern that does not fit the area gives the prefix that did.
//
// Pattern and next channel are read under the shared lock; the next channel
// is called after the lock is left, holding its own reference, so a channel
// that traces through this one while it writes cannot deadlock the lock.
//
// Created through the class table (GenericObjectFactory); CompleteConstruction
// creates the lock.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/rwlock.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/iformatting_channel_configurator.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace tracer {

class FormattingChannel : public IChannel,
                          public IFormattingChannelConfigurator,
                          public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x3d3c6b28;
  static constexpr const char* kDefaultFormat = "%X\t%I\t%p\t";
  static constexpr std::size_t kPrefixAreaSize = 1024;

  OMU_INTERFACE_MAP(IChannel, IFormattingChannelConfigurator)

  explicit FormattingChannel(IServiceLocator* locator);
  ~FormattingChannel() override;

  result_t CompleteConstruction();

  result_t Write(const TraceEntry& entry) override;

  result_t GetFormat(types::string_t* format) override;
  result_t SetFormat(const char* format) override;
  result_t GetChannel(IChannel** channel) override;
  result_t SetChannel(IChannel* channel) override;

 private:
  types::string_t pattern_;
  bool patternUsesLocalTime_;
  IChannel* next_ = nullptr;
  sync::RWLock lock_;
};

}  // namespace tracer
}  // namespace omu
