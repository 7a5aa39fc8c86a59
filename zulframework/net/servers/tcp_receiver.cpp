/*
 * Accepts TCP connections through a pool, hands their requests to a router and sends the replies
 * back. ProcessRequest answers pings itself; other requests go to the router with a reply address
 * made from the connection id. SendReply later reads the id back from that address and sends
 * through the pool, so no connection pointer is kept while a request is being handled. Counters
 * record what was received, sent, refused or expired.
 */
#include "zulframework/servers/tcp_receiver.h"

#include <memory>
#include <new>

#include "asyncio/address_format.h"
#include "asyncio/io_context.h"
#include "asyncio/protocol_exception.h"
#include "asyncio/trace_rate_limit.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "receiver_support.h"
#include "zulframework/counters/counter_registry.h"
#include "zulframework/service/reply_address.h"

namespace zulframework {
namespace servers {
namespace {

// The pool takes its timeout in microseconds: 30 seconds become 30000000.
constexpr unsigned long long kMicrosecondsPerSecond = 1000000;

// What every request of one connection hands to the router alike.
struct TcpPeer : asyncio::ConnectionData {
  TcpPeer(unsigned int id, unsigned int address, unsigned short port)
      : client(detail::MakeClientInfo("TCP", address, port)),
        replyAddress(service::MakeTcpReplyAddress(id)) {}
  // Both members are const because one object serves each request of its connection by reference.
  const service::ClientInfo client;
  const std::string replyAddress;
};

// Builds the peer data on the first routed request and reuses it afterwards; a connection that
// only pings never gets any. The cast holds only while nothing else stores a different
// ConnectionData on these connections.
const TcpPeer& PeerOf(TCPReceiver::Connection& connection, unsigned int id) {
  if (connection.GetData() == nullptr) {
    connection.SetData(std::make_unique<TcpPeer>(id, connection.GetAddress(), connection.GetPort()));
  }
  return static_cast<const TcpPeer&>(*connection.GetData());
}

}  // namespace

TCPReceiver::TCPReceiver(asyncio::IoContext& service, RouterBase* router, int port,
                         const int& timeoutSeconds, omu::IServiceLocator* locator)
    : m_pool(service, this, 0, static_cast<unsigned short>(port), asyncio::kSystemMaxBacklog,
             static_cast<asyncio::Timeout>(timeoutSeconds) * kMicrosecondsPerSecond),
      m_router(router),
      m_pingAnswer(detail::MakePingAnswer()) {
  // The result is ignored, so the receiver also runs without a registry. The counters are members
  // registered by address and must stay in place while the registry uses them.
  snmp::RegisterCounters(locator,
                         {{"received", &m_received},
                          {"sent", &m_sent},
                          {"ping", &m_ping},
                          {"ping_dropped", &m_pingDropped},
                          {"offcast", &m_offcast},
                          {"expired", &m_expired}});
  // Started last, when the router, the ping answer and the counters are ready for the first
  // request.
  m_pool.Run();
}

TCPReceiver::~TCPReceiver() = default;

void TCPReceiver::ProcessRequest(const service::ExternalRequestPacket& packet,
                                 Connection* connection, const unsigned int& id) {
  m_received.Add(1);
  OMU_PROCESS_TRACE(900) << "TCPReceiver::ProcessRequest from: "
                                << asyncio::FormatEndpoint(connection->GetAddress(),
                                                           connection->GetPort())
                                << "(" << id << ") version: " << packet.version;
  if (packet.version == service::ExternalRequestPacket::Ping) {
    m_ping.Add(1);
    m_sent.Add(1);
    // The answer was built once in the constructor, so a ping costs no serialization and never
    // reaches the router.
    connection->Send(m_pingAnswer.data(), static_cast<unsigned int>(m_pingAnswer.size()));
    return;
  }
  OMU_PROCESS_TRACE(900) << "TCPReceiver::ProcessRequest service: "
                                << packet.serviceId.c_str() << " packet id: " << packet.packetId;
  const TcpPeer& peer = PeerOf(*connection, id);
  try {
    detail::RouteRequest(*m_router, packet, peer.replyAddress, peer.client, m_offcast);
  } catch (const asyncio::ProtocolException& e) {
    // The text ends in the file name and line that ProtocolException adds.
    OMU_PROCESS_TRACE(700) << "Receiver: protocol error: " << e.what();
  } catch (...) {
    // The host failed on this request: the connection would otherwise stay open
    // with no read pending. Close it, then let the exception reach the loop.
    OMU_PROCESS_TRACE(500) << "TCPReceiver::ProcessRequest: request on connection " << id
                                  << " failed, closing it";
    // The peer data belongs to the connection, so neither is used after this call.
    m_pool.CloseConnection(connection);
    throw;
  }
}

// An end of connection is normal and traced at 900; other errors are traced at 500. Both end in
// closing the connection.
void TCPReceiver::OnConnectionError(const asyncio::Result& result, Connection* connection,
                                    const unsigned int& id) {
  if (result.code == asyncio::Result::kEof) {
    OMU_PROCESS_TRACE(900) << "Connection " << id << " closed: " << result.text;
  } else {
    // Peers provoke these at will (garbage, resets): bounded.
    static asyncio::TraceRateLimit limit("Connection error", 500);
    // The limit is static, so all connections share one budget of trace lines.
    if (limit.Admit()) OMU_PROCESS_TRACE(500) << "Connection " << id << " error: " << result.text;
  }
  m_pool.CloseConnection(connection);
}

service::ExternalRequestProtocol* TCPReceiver::CreateProtocol(void* storage) {
  // Constructed in the caller's storage, which must be large enough and suitably aligned. The
  // object must be ended by a destructor call, not by delete.
  return new (storage) service::ExternalRequestProtocol(m_maxPacketSize);
}

// Counts the reply as sent before trying, and as expired too if the pool refuses it: 10 sent and 2
// expired mean 8 accepted, pings aside.
void TCPReceiver::SendReply(const std::string& replyAddress, const unsigned char* data,
                            unsigned int size, unsigned long long) {
  m_sent.Add(1);
  const unsigned int id = service::ReadTcpReplyAddress(replyAddress);
  OMU_PROCESS_TRACE(900) << "TCPReceiver::SendReply to " << id;
  if (!m_pool.Send(id, data, size)) m_expired.Add(1);
}

// Takes header and payload as separate buffers, which spares the caller joining them; the counting
// is the same as above.
void TCPReceiver::SendReply(const std::string& replyAddress, const unsigned char* header,
                            unsigned int headerSize, const unsigned char* payload,
                            unsigned int payloadSize) {
  m_sent.Add(1);
  const unsigned int id = service::ReadTcpReplyAddress(replyAddress);
  OMU_PROCESS_TRACE(900) << "TCPReceiver::SendReply to " << id;
  if (!m_pool.Send(id, header, headerSize, payload, payloadSize)) m_expired.Add(1);
}

void TCPReceiver::Stop() {
  OMU_PROCESS_TRACE(700) << "Stop TCP Receiver";
  // Accepting stops first, so that no new connection slips in while the existing ones are being
  // closed.
  m_pool.StopAccept();
  m_pool.CloseConnections();
}

}  // namespace servers
}  // namespace zulframework
