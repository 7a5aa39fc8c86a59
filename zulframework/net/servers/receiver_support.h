// What both receivers do alike: for each request the client-info record, the
// routing and the ping answer.
#pragma once

#include <string>
#include <vector>

#include "zulframework/counters/counter.h"
#include "zulframework/records/client_info.h"
#include "zulframework/servers/router_base.h"

namespace zulframework {
namespace servers {
namespace detail {

// transport "TCP" or "UDP"; address and port in host order.
service::ClientInfo MakeClientInfo(const char* transport, unsigned int address,
                                   unsigned short port);

// Hands the request to the router with the high-resolution counter now (0 when
// it cannot be read) as its time; one the router refuses is counted in offcast.
void RouteRequest(RouterBase& router, const service::ExternalRequestPacket& packet,
                  const std::string& replyAddress, const service::ClientInfo& client,
                  snmp::ICounter& offcast);

// The response to a ping: the bytes "PI".
std::vector<unsigned char> MakePingAnswer();

}  // namespace detail
}  // namespace servers
}  // namespace zulframework
