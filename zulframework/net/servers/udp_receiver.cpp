#include "zulframework/servers/udp_receiver.h"

#include <chrono>
#include <cstdio>

#include "asyncio/address_format.h"
#include "asyncio/exception.h"
#include "asyncio/io_context.h"
#include "asyncio/protocol_exception.h"
#include "asyncio/trace_rate_limit.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "receiver_support.h"
#include "zulframework/counters/counter_registry.h"
#include "zulframework/service/reply_address.h"
#include "zulframework/service/request_protocol.h"

namespace zulframework {
namespace servers {
namespace {

// The UDP length field has 16 bits, so a datagram cannot be longer than this.
constexpr std::size_t kReceiveBufferSize = 65535;

// "address:port" with the address in lower-case hexadecimal, as the reply trace shows it.
std::string HexEndpoint(unsigned int address, unsigned short port) {
  // The longest text is 8 hex digits, a colon, 5 port digits and the terminator, 15 characters.
  // Address 0x7F000001 with port 80 gives "7f000001:80".
  char text[24];
  std::snprintf(text, sizeof text, "%x:%u", address, static_cast<unsigned int>(port));
  return text;
}

}  // namespace

UDPReceiver::UDPReceiver(asyncio::IoContext& service, RouterBase* router,
                         unsigned short port, omu::IServiceLocator* locator)
    : m_router(router),
      m_ioService(service),
      m_port(port),
      m_buffer(kReceiveBufferSize, 0),
      m_pingAnswer(detail::MakePingAnswer()),
      m_recreateTimer(service) {
  snmp::RegisterCounters(locator,
                         {{"received", &m_received},
                          {"ping", &m_ping},
                          {"sent", &m_sent},
                          {"offcast", &m_offcast}});
  m_socket = std::make_unique<asyncio::UDPSocket>(m_ioService, this, m_port);
  // Reads the port back, because for port 0 the system picks one and RecreateSocket must bind that
  // same port again.
  m_port = m_socket->GetLocalPort();
  PostReceive();
}

UDPReceiver::~UDPReceiver() {
  // Comes before the cancel because a timer handler that is already queued still runs. It tests
  // its copy of m_alive before it touches a member.
  m_alive.MarkDeleted();
  m_recreateTimer.cancel();
  m_socket.reset();
}

void UDPReceiver::RecvDone(const asyncio::Result& result, unsigned int bytes,
                           unsigned int address, unsigned short port) {
  // Failed receives count too, since the result is checked afterwards.
  m_received.Add(1);
  if (!result.IsOK()) {
    OMU_PROCESS_TRACE(300) << "Cannot read from UDP socket: " << result.text
                                  << ", try recreate socket";
    // RecreateSocket posts the next receive itself or schedules a retry, so this path must not
    // call PostReceive.
    RecreateSocket();
    return;
  }
  try {
    HandleDatagram(bytes, address, port);
  } catch (...) {
    // An exception that HandleDatagram lets through still reaches the caller, but the next receive
    // is posted first. Otherwise one such exception would end reception for good.
    PostReceive();
    throw;
  }
  PostReceive();
}

void UDPReceiver::HandleDatagram(unsigned int bytes, unsigned int address, unsigned short port) {
  OMU_PROCESS_TRACE(900) << "UDPReceiver::RecvDone from "
                                << asyncio::FormatEndpoint(address, port);
  const std::string replyAddress = service::MakeUdpReplyAddress(address, port);
  const service::ClientInfo client = detail::MakeClientInfo("UDP", address, port);
  try {
    service::ExternalRequestProtocol parser(service::ExternalRequestProtocol::kUdpMaxPieceSize);
    const unsigned char* position = m_buffer.data();
    const unsigned char* const end = position + bytes;
    omu::uint32 piece = parser.Parse(asyncio::ByteRange{});
    for (;;) {
      if (piece > static_cast<std::size_t>(end - position))
        throw asyncio::Exception("Unexpected buffer end");
      const omu::uint32 next = parser.Parse(asyncio::ByteRange{position, piece});
      position += piece;
      if (next == 0) break;
      piece = next;
    }
    const service::ExternalRequestPacket& packet = parser.GetPacket();
    if (packet.version == service::ExternalRequestPacket::Ping) {
      m_ping.Add(1);
      m_sent.Add(1);
      m_socket->SendTo(m_pingAnswer.data(), m_pingAnswer.size(), address, port);
      return;
    }
    detail::RouteRequest(*m_router, packet, replyAddress, client, m_offcast);
  } catch (const asyncio::Exception& e) {
    static asyncio::TraceRateLimit limit("UDPReceiver: event error", 300);
    if (limit.Admit()) OMU_PROCESS_TRACE(300) << "UDPReceiver: event error: " << e.what();
  } catch (const asyncio::ProtocolException& e) {
    static asyncio::TraceRateLimit limit("UDPReceiver: protocol error", 700);
    if (limit.Admit()) OMU_PROCESS_TRACE(700) << "UDPReceiver: protocol error: " << e.what();
  }
}

void UDPReceiver::RecreateSocket() {
  // The old socket must go first, as the new one binds the same port. If opening fails, m_socket
  // stays null, a state that PostReceive and SendReply check for.
  m_socket.reset();
  try {
    m_socket = std::make_unique<asyncio::UDPSocket>(m_ioService, this, m_port);
  } catch (const std::exception& e) {
    OMU_PROCESS_TRACE(300) << "UDPReceiver: cannot recreate socket: " << e.what()
                                  << ", retry in " << kRecreateRetryMilliseconds << " ms";
    ScheduleRecreate();
    return;
  }
  PostReceive();
}

void UDPReceiver::ScheduleRecreate() {
  m_recreateTimer.expires_after(std::chrono::milliseconds(kRecreateRetryMilliseconds));
  asyncio::Details::DeleteDetection alive = m_alive;
  m_recreateTimer.async_wait([this, alive](const boost::system::error_code& error) {
    // alive is tested first, because m_stopped is a member and must not be read once the receiver
    // is gone.
    if (!alive.IsAlive() || error == boost::asio::error::operation_aborted || m_stopped) return;
    RecreateSocket();
  });
}

void UDPReceiver::PostReceive() {
  if (!m_socket || m_stopped) return;
  m_buffer.resize(kReceiveBufferSize);
  m_socket->AsyncRecv(m_buffer);
}

void UDPReceiver::SendReply(const std::string& replyAddress, const unsigned char* data,
                            unsigned int size, unsigned long long) {
  // Counts attempts: a reply that fails below has already been added.
  m_sent.Add(1);
  omu::uint32 address = 0;
  omu::uint16 port = 0;
  service::ReadUdpReplyAddress(replyAddress, address, port);
  const std::string endpoint = HexEndpoint(address, port);
  OMU_PROCESS_TRACE(900) << "UDPReceiver::SendReply to " << endpoint;
  if (!m_socket) {
    OMU_PROCESS_TRACE(300) << "Cannot send reply to " << endpoint
                                  << " error: no socket (being re-created)";
    return;
  }
  try {
    m_socket->SendTo(data, size, address, port);
  } catch (const asyncio::Exception& e) {
    OMU_PROCESS_TRACE(300) << "Cannot send reply to " << endpoint << " error: " << e.what();
  }
}

void UDPReceiver::Stop() {
  OMU_PROCESS_TRACE(700) << "Stop UDP Receiver";
  // Set before the cancel, so that a timer handler already queued sees it and opens no socket, and
  // PostReceive starts no further receive.
  m_stopped = true;
  m_recreateTimer.cancel();
  if (m_socket) m_socket->Close();
}

}  // namespace servers
}  // namespace zulframework
