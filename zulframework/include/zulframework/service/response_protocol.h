// zulframework::service::ExternalResponseProtocol: the response writer and the
// incremental response parser (the parser serves clients and tests; the server
// only writes).
//
// A response is the magic of its version ("ZU", "ZV"; a ping is "PI" alone), the
// packet id (u32), an error flag (u8), then either the error code (u32, flag 1)
// or the payload size D (u32, flag 0) followed by D payload bytes; numbers are
// big-endian. Parse has the contract of ExternalRequestProtocol::Parse (pieces of
// 2, 9 and D bytes) and no maximum size.
#pragma once

#include <string>
#include <vector>

#include "asyncio/base_protocol.h"
#include "omu/types.h"
#include "zulframework/service/packets.h"
#include "zulframework/service/protocol_exceptions.h"

namespace zulframework {
namespace service {

class ExternalResponseProtocol : public asyncio::BaseProtocol<ExternalResponsePacket> {
 public:
  // Header bytes of a non-ping response; callers reserve dataSize + 12.
  static constexpr std::size_t kHeaderSize = 11;

  ExternalResponseProtocol() = default;

  omu::uint32 Parse(const asyncio::ByteRange& range) override;
  std::string DescribeState() const override;

  // Appends the response header (everything but the payload) to out: "PI" alone
  // for a ping. Throws asyncio::ProtocolException for an unknown version, an
  // error code together with a payload (ConcreteProtocolException<4>) and no
  // error code with an empty payload (ConcreteProtocolException<3>). out is
  // unchanged when it throws.
  static void Write(const ExternalResponsePacket& packet, std::vector<unsigned char>& out);

  // The whole response: Write's header, then the payload, except for a ping,
  // which is "PI" and nothing else whatever payload it was given (bytes after
  // "PI" would be read as the start of the next packet by the client).
  static void WriteResponse(const ExternalResponsePacket& packet, std::vector<unsigned char>& out);

  omu::uint32 GetState() const { return state_; }
  omu::uint32 GetNextSize() const { return nextSize_; }

 private:
  omu::uint32 ParseMagic(const asyncio::ByteRange& range);
  omu::uint32 ParseHeader(const asyncio::ByteRange& range);
  omu::uint32 ParseData(const asyncio::ByteRange& range);

  omu::uint32 state_ = 0;
  omu::uint32 nextSize_ = 2;
};

}  // namespace service
}  // namespace zulframework
