// omu::tracer::ITracerConfigurator: the settings face of the framework tracer:
// its one output channel and the highest level it lets through.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/tracer/ichannel.h"

namespace omu {
namespace tracer {

struct ITracerConfigurator : IObject {
  OMU_INTERFACE_ID(0xfa0ce748);

  // Slot 3: takes a reference on channel (null: no output) and drops the old one.
  virtual result_t SetChannel(IChannel* channel) = 0;
  // Slot 4: *channel = the channel, AddRef'd (null when none); 0x80000046 for a
  // null argument.
  virtual result_t GetChannel(IChannel** channel) = 0;
  // Slot 5: messages above level (compared unsigned) are refused.
  virtual result_t SetMaxLevel(int level) = 0;
  // Slot 6: REQUIRES: level not null.
  virtual result_t GetMaxLevel(int* level) = 0;

 protected:
  ~ITracerConfigurator() = default;
};

}  // namespace tracer
}  // namespace omu
