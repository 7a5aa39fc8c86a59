// zulframework::servers::TCPReceiver: the TCP front end of the server.
//
// It owns the stream pool listening on the server's TCP port, answers pings
// itself, hands every other request to the router with a client-info record
// (transport "TCP"), a 4-byte reply address (the connection id, big-endian) and
// the request time, and sends the host's replies back to the connection the
// reply address names (a connection that is gone: the reply is dropped). A
// request whose routing throws anything but a protocol exception closes its
// connection; the exception goes on to the event loop.
//
// Counters "received", "sent", "ping", "ping_dropped", "offcast", "expired" count
// once a counter registry of the service locator has attached them (the
// process-wide locator offers none). Everything but construction and
// destruction runs on the event loop's thread.
#pragma once

#include <string>
#include <vector>

#include "asyncio/io_context.h"
#include "asyncio/signal_client.h"
#include "asyncio/stream_pool.h"
#include "omu/service_locator.h"
#include "zulframework/counters/counter.h"
#include "zulframework/servers/router_base.h"
#include "zulframework/service/request_protocol.h"

namespace zulframework {
namespace servers {

class TCPReceiver : public asyncio::StreamPoolClient<service::ExternalRequestProtocol>,
                    public asyncio::SignalClient {
 public:
  // Listens at port at once (port 0: a free one, see GetLocalPort) and offers
  // its counters to the counter registry of locator (the server hands in the
  // process-wide one; null: the counters are offered to no one). Throws when the
  // port cannot be bound.
  TCPReceiver(asyncio::IoContext& service, RouterBase* router, int port,
              const int& timeoutSeconds, omu::IServiceLocator* locator = nullptr);
  ~TCPReceiver() override;

  TCPReceiver(const TCPReceiver&) = delete;
  TCPReceiver& operator=(const TCPReceiver&) = delete;

  void ProcessRequest(const service::ExternalRequestPacket& packet, Connection* connection,
                      const unsigned int& id) override;
  void OnConnectionError(const asyncio::Result& result, Connection* connection,
                         const unsigned int& id) override;
  service::ExternalRequestProtocol* CreateProtocol(void* storage) override;

  // Sends the response bytes to the connection whose id the first 4 bytes of
  // replyAddress hold; a shorter address throws asyncio::ProtocolException
  // "Unexpected buffer end". requestTime is not used.
  virtual void SendReply(const std::string& replyAddress, const unsigned char* data,
                         unsigned int size, unsigned long long requestTime);

  // The same for a response given as its header and its payload (copied once
  // into the connection's pending output).
  void SendReply(const std::string& replyAddress, const unsigned char* header, unsigned int headerSize,
                 const unsigned char* payload, unsigned int payloadSize);

  // Stops accepting and closes every connection.
  void Stop() override;

  unsigned short GetLocalPort() const { return m_pool.GetLocalPort(); }

 private:
  asyncio::StreamPool<service::ExternalRequestProtocol> m_pool;
  RouterBase* const m_router;
  const omu::uint32 m_maxPacketSize = service::ExternalRequestProtocol::kTcpMaxPieceSize;
  snmp::SharedCounter m_received;
  snmp::SharedCounter m_sent;
  snmp::SharedCounter m_ping;
  snmp::SharedCounter m_pingDropped;
  snmp::SharedCounter m_offcast;
  snmp::SharedCounter m_expired;
  const std::vector<unsigned char> m_pingAnswer;
};

}  // namespace servers
}  // namespace zulframework
