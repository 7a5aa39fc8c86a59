// zulframework::servers::RouterBase: where the receivers hand every parsed
// request that is not a ping. The server implements it.
//
// Send is called on the event loop's thread. The packet's payload and every
// argument are valid only during the call. Returning false means the request
// was not taken (the receivers count it as "offcast").
#pragma once

#include <string>

#include "zulframework/records/client_info.h"
#include "zulframework/service/packets.h"

namespace zulframework {
namespace servers {

class RouterBase {
 public:
  virtual bool Send(const service::ExternalRequestPacket& packet, const std::string& replyAddress,
                    const service::ClientInfo& client, unsigned long long requestTime) = 0;
  virtual ~RouterBase() = default;
};

}  // namespace servers
}  // namespace zulframework
