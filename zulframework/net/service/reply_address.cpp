/*
 * Packs the destination of a reply into a byte string and reads it back. The string carries no
 * mark of its kind, so a TCP address must go to the TCP reader and a UDP address to the UDP
 * reader.
 */
#include "zulframework/service/reply_address.h"

#include "asyncio/big_endian.h"

namespace zulframework {
namespace service {

namespace {

const unsigned char* Begin(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

}  // namespace

std::string MakeTcpReplyAddress(omu::uint32 connectionId) {
  std::string address;
  address.reserve(kTcpReplyAddressSize);
  asyncio::AppendU32(address, connectionId);
  return address;
}

omu::uint32 ReadTcpReplyAddress(const std::string& replyAddress) {
  const unsigned char* position = Begin(replyAddress);
  return asyncio::ReadU32(position, position + replyAddress.size());
}

std::string MakeUdpReplyAddress(omu::uint32 address, omu::uint16 port) {
  std::string replyAddress;
  replyAddress.reserve(kUdpReplyAddressSize);
  // Address 0x7F000001 with port 80 becomes the six bytes 7F 00 00 01 00 50.
  asyncio::AppendU32(replyAddress, address);
  asyncio::AppendU16(replyAddress, port);
  return replyAddress;
}

void ReadUdpReplyAddress(const std::string& replyAddress, omu::uint32& address, omu::uint16& port) {
  const unsigned char* position = Begin(replyAddress);
  const unsigned char* end = position + replyAddress.size();
  // Checks the whole length before the first read, so a string that is too short leaves both
  // outputs unchanged.
  asyncio::RequireBytes(position, end, kUdpReplyAddressSize);
  address = asyncio::ReadU32(position, end);
  port = asyncio::ReadU16(position, end);
}

}  // namespace service
}  // namespace zulframework
