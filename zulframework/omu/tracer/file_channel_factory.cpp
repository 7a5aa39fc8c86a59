/*
 * Creates a channel object, opens its file through Init and hands it out as an IChannel; the out
 * pointer is cleared first, so a failed call leaves it null.
 */
#include "omu/tracer/file_channel_factory.h"

#include <ios>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/trace/trace.h"
#include "omu/tracer/file_channel.h"

namespace omu {
namespace tracer {

result_t FileChannelFactory::CreateChannel(const char16_t* name, const char* header, const ByteRange* key,
                                           IChannel** channel) {
  if (!channel) return errInvalidArgument;
  *channel = nullptr;
  if (!name || !key) return errInvalidArgument;
  using Made = Object<FileChannel, LocatorObjectFactory>;
  Made* made = nullptr;
  const result_t created = Made::CreateInstance(GetServiceLocator(), &made);
  if (Failed(created)) return created;
  const result_t opened = made->Init(name, header, *key);
  if (Failed(opened)) {
    // The result of Init goes to the trace alone, since the caller is given errInvalidArgument for
    // whatever went wrong in opening.
    OMU_TRACE(FindTracer(), 300) << "Trace file cannot be opened; result = " << std::showbase << std::hex
                                 << static_cast<uint32>(opened);
    made->Release();
    return errInvalidArgument;
  }
  *channel = static_cast<IChannel*>(made);
  return sOk;
}

}  // namespace tracer
}  // namespace omu
