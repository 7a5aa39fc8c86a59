/*
 * Makes a rotating file channel in two steps, creation and then Init, and hands it out only when
 * both succeed. The out pointer is nulled first, so later failures leave null there.
 */
#include "omu/tracer/rotate_file_channel_factory.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/tracer/rotate_file_channel.h"

namespace omu {
namespace tracer {

result_t RotateFileChannelFactory::CreateChannel(const RotateFileChannelSettings* settings, const char* header,
                                                 const ByteRange* key, IChannel** channel) {
  if (!channel) return errInvalidArgument;
  *channel = nullptr;
  if (!settings || !key) return errInvalidArgument;
  using Made = Object<RotateFileChannel, LocatorObjectFactory>;
  Made* made = nullptr;
  const result_t created = Made::CreateInstance(GetServiceLocator(), &made);
  if (Failed(created)) return created;
  const result_t initialised = made->Init(*settings, header, *key);
  if (Failed(initialised)) {
    // Creation left one reference here, which a failed Init must give back.
    made->Release();
    return initialised;
  }
  *channel = static_cast<IChannel*>(made);
  return sOk;
}

}  // namespace tracer
}  // namespace omu
