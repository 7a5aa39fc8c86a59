// zulframework::service::ExternalRequestProtocol: the incremental request parser
// that both receivers use.
//
// A request arrives in four pieces: the 2-byte magic ("ZU", "ZV"; "PI" is a whole
// ping), then the packet id (u32) and the service-id length L (u8), then the L
// bytes of the service id and the payload size D (u32), then the D payload bytes;
// numbers are big-endian. Parse consumes exactly the piece it asked for last and
// returns the size of the next one, or 0 when a packet is complete (GetPacket()
// then holds it and the parser asks for 2 bytes again). An empty range consumes
// nothing and returns the size currently asked for. A piece larger than the
// maximum given at construction (0x100000 for TCP, 0xffff for UDP) is refused
// with "too big size".
//
// Only the service id is copied; the packet's data points into the range of the
// last Parse. Violations throw asyncio::ProtocolException (or a
// details::ConcreteProtocolException<N>); the parser is then unusable and its
// owner discards it.
#pragma once

#include <string>

#include "asyncio/base_protocol.h"
#include "omu/types.h"
#include "zulframework/service/packets.h"
#include "zulframework/service/protocol_exceptions.h"

namespace zulframework {
namespace service {

class ExternalRequestProtocol : public asyncio::BaseProtocol<ExternalRequestPacket> {
 public:
  static constexpr omu::uint32 kTcpMaxPieceSize = 0x100000;
  static constexpr omu::uint32 kUdpMaxPieceSize = 0xffff;

  explicit ExternalRequestProtocol(omu::uint32 maxPieceSize);

  omu::uint32 Parse(const asyncio::ByteRange& range) override;

  // The fields known in the current state, for the time-out trace of a
  // connection: state 1 "version=V", then from state 2 " packet id=P", then from
  // state 0 " service id=S", and always " data size=" with the size awaited.
  std::string DescribeState() const override;

  omu::uint32 GetState() const { return state_; }
  omu::uint32 GetNextSize() const { return nextSize_; }
  omu::uint32 GetMaxPieceSize() const { return maxPieceSize_; }

 private:
  omu::uint32 ParseMagic(const asyncio::ByteRange& range);
  omu::uint32 ParseIdAndServiceSize(const asyncio::ByteRange& range);
  omu::uint32 ParseServiceIdAndDataSize(const asyncio::ByteRange& range);
  omu::uint32 ParseData(const asyncio::ByteRange& range);
  omu::uint32 CheckedNextSize(omu::uint32 next);

  omu::uint32 state_ = 0;
  omu::uint32 nextSize_ = 2;
  omu::uint32 maxPieceSize_;
};

}  // namespace service
}  // namespace zulframework
