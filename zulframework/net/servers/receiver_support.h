// What both receivers do alike for each request: the client-info record, the
// request time and the ping answer.
#pragma once

#include <vector>

#include "zulframework/records/client_info.h"

namespace zulframework {
namespace servers {
namespace detail {

// transport "TCP" or "UDP"; address and port in host order.
service::ClientInfo MakeClientInfo(const char* transport, unsigned int address,
                                   unsigned short port);

// The high-resolution counter now, 0 when it cannot be read.
unsigned long long ReadRequestTime();

// The response to a ping: the bytes "PI".
std::vector<unsigned char> MakePingAnswer();

}  // namespace detail
}  // namespace servers
}  // namespace zulframework
