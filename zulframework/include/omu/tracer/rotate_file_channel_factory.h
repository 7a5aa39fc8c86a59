// omu::tracer::RotateFileChannelFactory: the creatable factory of rotating
// file channels (IRotateFileChannelFactory). The channels take their memory
// from the factory's locator's allocator and trace to its tracer.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/tracer/internal/channel_factory_short_forms.h"
#include "omu/tracer/irotate_file_channel.h"

namespace omu {
namespace tracer {

class RotateFileChannelFactory
    : public detail::ChannelFactoryShortForms<IRotateFileChannelFactory,
                                              const RotateFileChannelSettings*>,
      public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0xc916b7e2;

  OMU_INTERFACE_MAP(IRotateFileChannelFactory)

  explicit RotateFileChannelFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

  using ChannelFactoryShortForms::CreateChannel;
  result_t CreateChannel(const RotateFileChannelSettings* settings, const char* header, const ByteRange* key,
                         IChannel** channel) override;
};

}  // namespace tracer
}  // namespace omu
