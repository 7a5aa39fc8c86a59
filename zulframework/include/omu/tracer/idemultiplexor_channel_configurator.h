// The list face of the demultiplexer channel.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/tracer/ichannel.h"

namespace omu {
namespace tracer {

struct IDemultiplexorChannelConfigurator : IObject {
  OMU_INTERFACE_ID(0x70c7905a);

  // Slot 3: appends channel (counted; the same channel may be listed twice).
  // 0x80000046 for null.
  virtual result_t AddChannel(IChannel* channel) = 0;
  // Slot 4: removes the first occurrence of channel (pointer equality) and
  // releases it: 0; 0x8000004c when it is not listed; 0x80000046 for null.
  virtual result_t RemoveChannel(IChannel* channel) = 0;

 protected:
  ~IDemultiplexorChannelConfigurator() = default;
};

}  // namespace tracer
}  // namespace omu
