// The settings face of the rotating file channel and the factory that makes
// it. The factory's slots 3 and 4 are slot 5 with no header text and/or an
// empty key.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/tracer/byte_range.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/rotate_file_channel_settings.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"

namespace omu {
namespace tracer {

struct IRotateFileChannelConfigurator : IObject {
  OMU_INTERFACE_ID(0x6c0f9b1d);

  // Slot 3: 0x80000046 for invalid settings or a folder that cannot be used.
  // The same prefix and folder: the new limits apply from the next line;
  // otherwise a new file is started in the new series at once.
  virtual result_t SetSettings(const RotateFileChannelSettings* settings) = 0;
  // Slot 4.
  virtual result_t GetSettings(RotateFileChannelSettings* settings) = 0;
  // Slot 5: null: no header text; used from the next opened file.
  virtual result_t SetHeader(const char* header) = 0;
  // Slot 6.
  virtual result_t GetHeader(types::string_t* header) = 0;
  // Slot 7: takes the key and starts a new file at once (".log.enc1" with a
  // key, ".log" without).
  virtual result_t SetXorKey(const ByteRange* key) = 0;
  // Slot 8.
  virtual result_t GetXorKey(types::vector_t<uint8>* key) = 0;

 protected:
  ~IRotateFileChannelConfigurator() = default;
};

struct IRotateFileChannelFactory : IObject {
  OMU_INTERFACE_ID(0x9aeb6639);

  virtual result_t CreateChannel(const RotateFileChannelSettings* settings, IChannel** channel) = 0;
  virtual result_t CreateChannel(const RotateFileChannelSettings* settings, const char* header,
                                 IChannel** channel) = 0;
  // key must not be null (0x80000046); an empty range means no key.
  virtual result_t CreateChannel(const RotateFileChannelSettings* settings, const char* header,
                                 const ByteRange* key, IChannel** channel) = 0;

 protected:
  ~IRotateFileChannelFactory() = default;
};

}  // namespace tracer
}  // namespace omu
