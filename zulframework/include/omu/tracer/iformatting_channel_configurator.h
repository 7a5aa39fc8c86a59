// omu::tracer::IFormattingChannelConfigurator: the settings face of the
// formatting channel: its prefix pattern and the channel it passes entries to.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/tracer/ichannel.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace tracer {

struct IFormattingChannelConfigurator : IObject {
  OMU_INTERFACE_ID(0x46295b21);

  // Slot 3: copies the pattern into *format. REQUIRES: format not null.
  virtual result_t GetFormat(types::string_t* format) = 0;
  // Slot 4: replaces the pattern (null: empty pattern).
  virtual result_t SetFormat(const char* format) = 0;
  // Slot 5: *channel = the next channel, AddRef'd (null when none); 0x80000046
  // for a null argument.
  virtual result_t GetChannel(IChannel** channel) = 0;
  // Slot 6: takes a reference on channel (null allowed) and drops the old one.
  virtual result_t SetChannel(IChannel* channel) = 0;

 protected:
  ~IFormattingChannelConfigurator() = default;
};

}  // namespace tracer
}  // namespace omu
