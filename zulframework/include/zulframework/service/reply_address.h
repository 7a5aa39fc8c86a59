// Reply addresses: the opaque byte strings with which a request's answer finds
// its way back. The receivers build them and hand them to the host with each
// request; the host hands them back with its reply and never looks inside.
//   TCP: 4 bytes, the connection id, big-endian.
//   UDP: 6 bytes, the client's IPv4 address (u32, network order) then its port (u16).
// Readers take what they need from the front and ignore further bytes; a shorter
// address throws asyncio::ProtocolException "Unexpected buffer end".
#pragma once

#include <cstddef>
#include <string>

#include "omu/types.h"

namespace zulframework {
namespace service {

constexpr std::size_t kTcpReplyAddressSize = 4;
constexpr std::size_t kUdpReplyAddressSize = 6;

std::string MakeTcpReplyAddress(omu::uint32 connectionId);
omu::uint32 ReadTcpReplyAddress(const std::string& replyAddress);

// address and port in host order.
std::string MakeUdpReplyAddress(omu::uint32 address, omu::uint16 port);
void ReadUdpReplyAddress(const std::string& replyAddress, omu::uint32& address, omu::uint16& port);

}  // namespace service
}  // namespace zulframework
