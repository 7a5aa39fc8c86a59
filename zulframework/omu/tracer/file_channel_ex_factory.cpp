/*
 * Builds a file channel in two steps, creating the object and then opening it through Init, and
 * passes it on as an IChannel once both have succeeded; after a failure the caller's pointer is
 * null.
 */
#include "omu/tracer/file_channel_ex_factory.h"

#include "omu/result_codes.h"
#include "omu/rtl/object_creator.h"
#include "omu/tracer/file_channel_ex.h"

namespace omu {
namespace tracer {

result_t FileChannelExFactory::CreateChannel(const char16_t* name, const char* header, const ByteRange* key,
                                             IChannel** channel) {
  if (!channel) return errInvalidArgument;
  *channel = nullptr;
  if (!name || !*name || !key) return errInvalidArgument;
  FileChannelEx* made = nullptr;
  const result_t created = CreateAndInit<FileChannelEx>(GetServiceLocator(), &made);
  if (Failed(created)) return created;
  const result_t opened = made->Init(name, header, *key);
  if (Failed(opened)) {
    // The caller gets no pointer to the object, so without this Release it would leak.
    static_cast<IChannel*>(made)->Release();
    return opened;
  }
  *channel = static_cast<IChannel*>(made);
  return sOk;
}

}  // namespace tracer
}  // namespace omu
