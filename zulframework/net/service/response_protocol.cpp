/*
 * Reads and writes the packets that answer requests. Parse takes a piece and returns the size of
 * the next, with zero at the end of the packet: first the magic, then a header of nine bytes, then
 * the data. A ping ends after the magic and an error after the header. Write produces the magic
 * and header, and WriteResponse adds the data. Both directions keep one rule for packets other
 * than pings: either a non-zero error code and no data, or error code zero and some data.
 */
#include "zulframework/service/response_protocol.h"

#include "asyncio/big_endian.h"
#include "magic.h"

namespace zulframework {
namespace service {

namespace {

using details::ConcreteProtocolException;

enum State : omu::uint32 { kMagic = 0, kHeader = 1, kData = 2 };

// Packet id (4), error flag (1) and a 4-byte field that holds the error code or the data size,
// depending on the flag.
constexpr omu::uint32 kHeaderRestSize = 9;

const unsigned char* End(const asyncio::ByteRange& range) { return range.data + range.size; }

omu::uint16 MagicOf(omu::uint32 version) {
  switch (version) {
    case ExternalRequestPacket::Plain:
      return kMagicPlain;
    case ExternalRequestPacket::Ping:
      return kMagicPing;
    case ExternalRequestPacket::Encrypted:
      return kMagicEncrypted;
  }
  throw ASYNCIO_PROTOCOL_ERROR("ExternalResponseProtocol.version is invalid " + std::to_string(version));
}

}  // namespace

omu::uint32 ExternalResponseProtocol::Parse(const asyncio::ByteRange& range) {
  if (range.size == 0) return nextSize_;
  switch (state_) {
    case kMagic:
      return ParseMagic(range);
    case kHeader:
      return ParseHeader(range);
    case kData:
      return ParseData(range);
  }
  throw ASYNCIO_PROTOCOL_ERROR("Error: Logic error. Wrong return value in previous call of the method.");
}

omu::uint32 ExternalResponseProtocol::ParseMagic(const asyncio::ByteRange& range) {
  const omu::uint32 version = ZUL_READ_MAGIC(range, "Protocol version missmatched.");
  // Starts from a fresh packet, so that no error code or data pointer of the previous one remains.
  packet_ = ExternalResponsePacket();
  packet_.version = version;
  if (version == ExternalRequestPacket::Ping) return 0;
  state_ = kHeader;
  nextSize_ = kHeaderRestSize;
  return nextSize_;
}

omu::uint32 ExternalResponseProtocol::ParseHeader(const asyncio::ByteRange& range) {
  const unsigned char* position = range.data;
  packet_.packetId = asyncio::ReadU32(position, End(range));
  // The flag decides what the next four bytes mean. With 00 00 00 05 behind it, flag 1 gives error
  // code 5 and no data, while flag 0 asks for 5 bytes of data.
  const omu::uint8 errorFlag = asyncio::ReadByte(position, End(range));
  omu::uint32 dataSize = 0;
  if (errorFlag == 0) {
    packet_.errorCode = 0;
    dataSize = asyncio::ReadU32(position, End(range));
    if (dataSize == 0) {
      throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<3>, "Error: Zero length data is forbad.");
    }
  } else if (errorFlag == 1) {
    packet_.errorCode = asyncio::ReadU32(position, End(range));
    if (packet_.errorCode == 0) {
      throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<6>,
                                      "Non zero error code allowed only, if error flag = '1'.");
    }
  } else {
    throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<5>,
                                    "There are '0' or '1' only allowed in error flag.");
  }
  if (range.size > kHeaderRestSize) {
    throw ASYNCIO_PROTOCOL_ERROR("Error: Logic error. Wrong return value in previous call of the method.");
  }
  // Reached with zero in the error case alone, as the branch for flag 0 has already refused it. No
  // data follows, so the packet is complete and the parser returns to the magic.
  if (dataSize == 0) {
    state_ = kMagic;
    nextSize_ = kMagicSize;
    return 0;
  }
  state_ = kData;
  nextSize_ = dataSize;
  return nextSize_;
}

omu::uint32 ExternalResponseProtocol::ParseData(const asyncio::ByteRange& range) {
  // Points into the caller's bytes, which must stay in place while the packet is used.
  packet_.data = range.data;
  packet_.dataSize = static_cast<omu::uint32>(range.size);
  state_ = kMagic;
  nextSize_ = kMagicSize;
  return 0;
}

std::string ExternalResponseProtocol::DescribeState() const {
  std::string text;
  // In state kMagic no packet is in progress and packet_ may still hold the previous one, so its
  // version and id are left out.
  if (state_ != kMagic) {
    text = "version=" + std::to_string(packet_.version) + " packet id=" + std::to_string(packet_.packetId);
  }
  return text + " data size=" + std::to_string(nextSize_);
}

// Appends the magic and header to out, without the data. An invalid version and a forbidden mix of
// error and data throw before the first append, so out keeps its contents.
void ExternalResponseProtocol::Write(const ExternalResponsePacket& packet, std::vector<unsigned char>& out) {
  const omu::uint16 magic = MagicOf(packet.version);
  if (packet.version == ExternalRequestPacket::Ping) {
    asyncio::AppendU16(out, magic);
    return;
  }
  if (packet.errorCode != 0 && packet.dataSize != 0) {
    throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<4>, "Error: Data must not exists inerror case.");
  }
  if (packet.errorCode == 0 && packet.dataSize == 0) {
    throw ASYNCIO_PROTOCOL_ERROR_OF(ConcreteProtocolException<3>, "Error: Zero length data is forbad.");
  }
  // Magic 2, packet id 4, flag 1 and the last field 4 make 11 bytes.
  out.reserve(out.size() + kHeaderSize);
  asyncio::AppendU16(out, magic);
  asyncio::AppendU32(out, packet.packetId);
  if (packet.errorCode != 0) {
    out.push_back(1);
    asyncio::AppendU32(out, packet.errorCode);
  } else {
    out.push_back(0);
    asyncio::AppendU32(out, packet.dataSize);
  }
}

void ExternalResponseProtocol::WriteResponse(const ExternalResponsePacket& packet,
                                             std::vector<unsigned char>& out) {
  // Makes room for header and data in one step. This can move the bytes of out, so packet.data
  // must not point into it.
  out.reserve(out.size() + kHeaderSize + packet.dataSize);
  Write(packet, out);
  // Once Write has accepted the packet, a size of zero means an error response. For a ping the
  // data is ignored even if it is set.
  if (packet.version == ExternalRequestPacket::Ping || packet.dataSize == 0) return;
  out.insert(out.end(), packet.data, packet.data + packet.dataSize);
}

}  // namespace service
}  // namespace zulframework
