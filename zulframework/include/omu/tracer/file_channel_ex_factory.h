// omu::tracer::FileChannelExFactory: the creatable factory of asynchronous
// file channels (IFileChannelFactory). The channels take their memory from
// the factory's locator's allocator and trace to its tracer.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/tracer/internal/channel_factory_short_forms.h"
#include "omu/tracer/ifile_channel.h"

namespace omu {
namespace tracer {

class FileChannelExFactory
    : public detail::ChannelFactoryShortForms<IFileChannelFactory, const char16_t*>,
      public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0xb493890b;

  OMU_INTERFACE_MAP(IFileChannelFactory)

  explicit FileChannelExFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

  using ChannelFactoryShortForms::CreateChannel;
  // 0x80000046 for a null or empty name, a null key or a file that cannot be
  // opened; a failure to create the thread is traced and returned.
  result_t CreateChannel(const char16_t* name, const char* header, const ByteRange* key,
                         IChannel** channel) override;
};

}  // namespace tracer
}  // namespace omu
