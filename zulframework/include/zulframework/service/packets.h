// The request and response packets of the client protocol, as the parsers fill
// them and the response writer reads them.
//
// Payload pointers are views: a parsed packet's data points into the buffer that
// was parsed and is valid only as long as that buffer and until the next Parse.
#pragma once

#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace zulframework {
namespace service {

struct ExternalRequestPacket {
  // The protocol version, chosen by the packet's magic.
  enum Version : omu::uint32 {
    Plain = 0,      // "ZU": plain payload
    Ping = 1,       // "PI": the two magic bytes are the whole packet
    Encrypted = 2,  // "ZV": payload encrypted by the sender, relayed unchanged
  };

  omu::uint32 version = Plain;
  omu::uint32 packetId = 0;
  omu::types::basic_string_t<char> serviceId;
  const omu::uint8* data = nullptr;
  omu::uint32 dataSize = 0;
};

struct ExternalResponsePacket {
  using Version = ExternalRequestPacket::Version;

  omu::uint32 version = ExternalRequestPacket::Plain;
  omu::uint32 packetId = 0;
  // Not 0: the request failed and the response carries no payload.
  omu::uint32 errorCode = 0;
  const omu::uint8* data = nullptr;
  omu::uint32 dataSize = 0;
};

}  // namespace service
}  // namespace zulframework
