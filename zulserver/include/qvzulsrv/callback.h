// QVZULSRV::Callback: the host's sink for requests and finished replies.
//
// The host implements it, owns it and keeps it alive until the server is
// destroyed; the library never deletes it. Both operations are called on the
// thread that runs QVZULSRV::Run.
#pragma once

#include <string>

namespace QVZULSRV {

class Callback {
 public:
  // One parsed request that is not a ping. Every pointer (reply address, client
  // address, transport, service id, payload) is valid only during the call: the
  // host copies what it keeps. replyAddress is opaque: hand it back unchanged to
  // Dispatch. transport is "TCP" or "UDP"; version is 0 (plain) or 2 (encrypted
  // payload, relayed as it came). requestTime is the high-resolution counter when
  // the request was handed over (0 when it could not be read).
  virtual void OnRequest(const std::string& replyAddress, const char* clientAddress,
                         unsigned short clientPort, const char* transport, unsigned int version,
                         unsigned int packetId, const char* serviceId,
                         const unsigned char* payload, unsigned int payloadSize,
                         unsigned long long requestTime) = 0;

  // The reply step of one accepted Dispatch has ended (sent or not): the library
  // holds no pointer into that reply's data any more and returns the context.
  virtual void OnDispatched(void* context) = 0;

 protected:
  ~Callback() = default;
};

}  // namespace QVZULSRV
