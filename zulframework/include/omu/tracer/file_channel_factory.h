// omu::tracer::FileChannelFactory: the creatable factory of plain file
// channels (IFileChannelFactory). The channels take their memory from the
// factory's locator's allocator and trace their failures to its tracer.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/tracer/internal/channel_factory_short_forms.h"
#include "omu/tracer/ifile_channel.h"

namespace omu {
namespace tracer {

class FileChannelFactory
    : public detail::ChannelFactoryShortForms<IFileChannelFactory, const char16_t*>,
      public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x50bcfefb;

  OMU_INTERFACE_MAP(IFileChannelFactory)

  explicit FileChannelFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

  using ChannelFactoryShortForms::CreateChannel;
  result_t CreateChannel(const char16_t* name, const char* header, const ByteRange* key,
                         IChannel** channel) override;
};

}  // namespace tracer
}  // namespace omu
