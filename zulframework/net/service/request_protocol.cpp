/*
 * Parses a client request piece by piece: Parse takes one piece and returns the size of the next,
 * or zero when the packet is complete. The order is the magic, the packet id with the service id
 * length, the service id with the data length, and the data; a ping ends after the magic. The
 * caller must pass exactly the size returned last, because the parser keeps that size in nextSize_
 * and works from it. The data is not copied, so the caller's bytes must outlive the use of the
 * packet.
 */
#include "zulframework/service/request_protocol.h"

#include "asyncio/big_endian.h"
#include "asyncio/packet_dump.h"
#include "asyncio/trace_rate_limit.h"
#include "magic.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace zulframework {
namespace service {

namespace {

using details::ConcreteProtocolException;

enum State : omu::uint32 { kMagic = 0, kIdAndServiceSize = 1, kServiceIdAndDataSize = 2, kData = 3 };

// Four bytes of packet id and one byte of service id length.
constexpr omu::uint32 kIdAndServiceSizeSize = 5;
constexpr omu::uint32 kDataSizeSize = 4;

const unsigned char* End(const asyncio::ByteRange& range) { return range.data + range.size; }

}  // namespace

ExternalRequestProtocol::ExternalRequestProtocol(omu::uint32 maxPieceSize) : maxPieceSize_(maxPieceSize) {}

omu::uint32 ExternalRequestProtocol::Parse(const asyncio::ByteRange& range) {
  // A size query, which leaves the state as it is.
  if (range.size == 0) return nextSize_;
  switch (state_) {
    case kMagic:
      return ParseMagic(range);
    case kIdAndServiceSize:
      return ParseIdAndServiceSize(range);
    case kServiceIdAndDataSize:
      return ParseServiceIdAndDataSize(range);
    case kData:
      return ParseData(range);
  }
  throw ASYNCIO_PROTOCOL_ERROR("Error: Logic error. Wrong return value in previous call of the method.");
}

omu::uint32 ExternalRequestProtocol::ParseMagic(const asyncio::ByteRange& range) {
  const omu::uint32 version = ZUL_READ_MAGIC(range, "Protocol version mismatched.");
  // Clears what an earlier packet left, so that a ping does not show an old id or old data.
  packet_.packetId = 0;
  packet_.serviceId.clear();
  packet_.data = nullptr;
  packet_.dataSize = 0;
  packet_.version = version;
  // state_ stays kMagic, so the parser can take the next packet at once.
  if (version == ExternalRequestPacket::Ping) return 0;
  // An encrypted packet has the same layout as a plain one and takes the same steps from here on.
  if (version == ExternalRequestPacket::Encrypted) {
    OMU_PROCESS_TRACE(900) << "Encrypted version received " << asyncio::detail::PacketDump{range};
  }
  state_ = kIdAndServiceSize;
  return CheckedNextSize(kIdAndServiceSizeSize);
}

omu::uint32 ExternalRequestProtocol::ParseIdAndServiceSize(const asyncio::ByteRange& range) {
  const unsigned char* position = range.data;
  packet_.packetId = asyncio::ReadU32(position, End(range));
  // The length is a single byte, so a service id has at most 255 bytes.
  const omu::uint32 serviceIdSize = asyncio::ReadByte(position, End(range));
  if (range.size > kIdAndServiceSizeSize) {
    throw ASYNCIO_PROTOCOL_ERROR("Error: Cannot packet ID and service size");
  }
  if (serviceIdSize == 0) {
    throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<1>, "Error: Zero length service id is forbad.");
  }
  state_ = kServiceIdAndDataSize;
  // A service id of 8 bytes asks for 8 + 4 = 12 bytes, as the data length travels in the same
  // piece.
  return CheckedNextSize(serviceIdSize + kDataSizeSize);
}

omu::uint32 ExternalRequestProtocol::ParseServiceIdAndDataSize(const asyncio::ByteRange& range) {
  // The length was not stored on its own, so it is recovered from the size asked for: 12 - 4 = 8.
  const omu::uint32 serviceIdSize = nextSize_ - kDataSizeSize;
  const unsigned char* position = range.data;
  asyncio::RequireBytes(position, End(range), serviceIdSize);
  packet_.serviceId.assign(reinterpret_cast<const char*>(position), serviceIdSize);
  position += serviceIdSize;
  const omu::uint32 dataSize = asyncio::ReadU32(position, End(range));
  if (range.size > serviceIdSize + kDataSizeSize) {
    throw ASYNCIO_PROTOCOL_ERROR("Error: Cannot read service_id or data size");
  }
  if (dataSize == 0) {
    throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<3>, "Error: Zero length data is forbad.");
  }
  state_ = kData;
  return CheckedNextSize(dataSize);
}

omu::uint32 ExternalRequestProtocol::ParseData(const asyncio::ByteRange& range) {
  packet_.data = range.data;
  packet_.dataSize = static_cast<omu::uint32>(range.size);
  // Going back to the magic lets the same parser read a further packet.
  state_ = kMagic;
  nextSize_ = kMagicSize;
  return 0;
}

omu::uint32 ExternalRequestProtocol::CheckedNextSize(omu::uint32 next) {
  // Stored before the check, so that DescribeState can still report a size that was refused.
  nextSize_ = next;
  // The limit holds for one piece, not for the packet as a whole. A piece of exactly maxPieceSize_
  // bytes passes.
  if (next > maxPieceSize_) {
    static asyncio::TraceRateLimit limit("Package exceeds the maximum size", 500);
    if (limit.Admit()) OMU_PROCESS_TRACE(500) << "Package exceeds the maximum size: " << next;
    throw ASYNCIO_PROTOCOL_ERROR("too big size");
  }
  return next;
}

std::string ExternalRequestProtocol::DescribeState() const {
  std::string text;
  switch (state_) {
    case kIdAndServiceSize:
      text += "version=" + std::to_string(packet_.version);
      [[fallthrough]];
    case kServiceIdAndDataSize:
      text += " packet id=" + std::to_string(packet_.packetId);
      [[fallthrough]];
    case kMagic:
      text += " service id=";
      text.append(packet_.serviceId.c_str(), packet_.serviceId.size());
      break;
    default:
      break;
  }
  // nextSize_ is the size of the piece awaited; it is the length of the data only in state kData.
  return text + " data size=" + std::to_string(nextSize_);
}

}  // namespace service
}  // namespace zulframework
