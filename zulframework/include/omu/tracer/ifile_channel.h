// The settings face of the plain file channel and the factory that makes it.
//
// IFileChannelFactory: slots 3 and 4 are slot 5 with no header text and/or an
// empty key. A new channel has its file open (appending to an existing one)
// with a header written; its last release writes the footer and closes it.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/tracer/byte_range.h"
#include "omu/tracer/ichannel.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace tracer {

struct IFileChannelConfigurator : IObject {
  OMU_INTERFACE_ID(0x918a05ee);

  // Slot 3: moves the channel to another file (footer in the old one, header
  // in the new one): 0; 1 and nothing changed for the current name;
  // 0x80000046 for a null name or a file that cannot be opened.
  virtual result_t SetFileName(const char16_t* name) = 0;
  // Slot 4: copies the file name. REQUIRES: name not null.
  virtual result_t GetFileName(types::u16string_t* name) = 0;

 protected:
  ~IFileChannelConfigurator() = default;
};

struct IFileChannelFactory : IObject {
  OMU_INTERFACE_ID(0x140002b4);

  // Slot 3.
  virtual result_t CreateChannel(const char16_t* name, IChannel** channel) = 0;
  // Slot 4: header may be null (no header text).
  virtual result_t CreateChannel(const char16_t* name, const char* header, IChannel** channel) = 0;
  // Slot 5: key must not be null (0x80000046); an empty range means no key.
  // 0x80000046 for a null name or a file that cannot be opened.
  virtual result_t CreateChannel(const char16_t* name, const char* header, const ByteRange* key,
                                 IChannel** channel) = 0;

 protected:
  ~IFileChannelFactory() = default;
};

}  // namespace tracer
}  // namespace omu
