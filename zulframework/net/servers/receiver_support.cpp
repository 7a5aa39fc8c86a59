/*
 * Holds the steps a receiver needs for each request: describing the client, passing the request to
 * the router, and building the ping answer.
 */
#include "receiver_support.h"

#include "asyncio/address_format.h"
#include "win32/clock.h"
#include "zulframework/service/response_protocol.h"

namespace zulframework {
namespace servers {
namespace detail {
namespace {

// The value is in raw counter ticks, so turning a difference into time needs
// QueryPerformanceFrequency.
unsigned long long ReadRequestTime() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<unsigned long long>(counter.QuadPart);
}

}  // namespace

service::ClientInfo MakeClientInfo(const char* transport, unsigned int address,
                                   unsigned short port) {
  service::ClientInfo client;
  client.protocol_ = transport;
  client.ip_address_ = asyncio::FormatAddress(address).c_str();
  client.port_ = port;
  return client;
}

void RouteRequest(RouterBase& router, const service::ExternalRequestPacket& packet,
                  const std::string& replyAddress, const service::ClientInfo& client,
                  snmp::ICounter& offcast) {
  // Only a refusal by return value is counted; an exception from Send goes on to the caller.
  if (!router.Send(packet, replyAddress, client, ReadRequestTime())) offcast.Add(1);
}

std::vector<unsigned char> MakePingAnswer() {
  service::ExternalResponsePacket ping;
  // A ping is answered by a response whose version field holds the Ping marker, which Write then
  // turns into bytes.
  ping.version = service::ExternalRequestPacket::Ping;
  std::vector<unsigned char> answer;
  service::ExternalResponseProtocol::Write(ping, answer);
  return answer;
}

}  // namespace detail
}  // namespace servers
}  // namespace zulframework
