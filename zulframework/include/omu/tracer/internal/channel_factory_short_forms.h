// ChannelFactoryShortForms: the two short forms of a channel factory interface
// (slots 3 and 4), which are its full form (slot 5) with no header text and/or
// an empty key. Interface is the factory interface, Target the type of its
// first parameter (what names the channel's file). A factory derives from it,
// implements the full form and brings the short forms in with a using line.
#pragma once

#include "omu/tracer/byte_range.h"
#include "omu/tracer/ichannel.h"

namespace omu {
namespace tracer {
namespace detail {

template <class Interface, class Target>
class ChannelFactoryShortForms : public Interface {
 public:
  using Interface::CreateChannel;

  result_t CreateChannel(Target target, IChannel** channel) override {
    return this->CreateChannel(target, nullptr, channel);
  }
  result_t CreateChannel(Target target, const char* header, IChannel** channel) override {
    const ByteRange noKey{nullptr, nullptr};
    return this->CreateChannel(target, header, &noKey, channel);
  }

 protected:
  ~ChannelFactoryShortForms() = default;
};

}  // namespace detail
}  // namespace tracer
}  // namespace omu
