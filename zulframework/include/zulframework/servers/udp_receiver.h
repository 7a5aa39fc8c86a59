// zulframework::servers::UDPReceiver: the UDP front end of the server.
//
// Each datagram carries one packet; it is parsed with a fresh request parser
// (pieces of at most 0xffff bytes; bytes after a complete packet are ignored).
// A ping is answered at once; any other request goes to the router with a
// client-info record (transport "UDP"), a 6-byte reply address (the sender's
// IPv4 address and port, big-endian) and the request time, and the host's reply
// goes back to that address as one datagram. Malformed datagrams and failed
// sends are traced and dropped; nothing is ever sent back for them. The traces
// of malformed datagrams are rate-limited (asyncio::TraceRateLimit), so that a
// flood of them cannot flood the trace.
//
// The receiver never goes deaf: after every datagram - also when the router
// threw, which then goes on to the event loop - the next receive is posted. A
// failed receive re-creates the socket; a re-creation that fails is retried
// after a short delay, and meanwhile replies are dropped with a trace.
//
// Counters "received", "ping", "sent", "offcast" count into their own storage.
// Everything but construction and destruction runs on the event loop's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "asyncio/delete_detection.h"
#include "asyncio/io_context.h"
#include "asyncio/signal_client.h"
#include "asyncio/udp_socket.h"
#include "omu/service_locator.h"
#include "zulframework/counters/counter.h"
#include "zulframework/servers/router_base.h"

namespace zulframework {
namespace servers {

class UDPReceiver : public asyncio::UDPClient, public asyncio::SignalClient {
 public:
  // Binds port (0: a free one, see GetLocalPort) and posts the first receive;
  // offers its counters to the counter registry of locator (the server hands
  // in the process-wide one; null: the counters are offered to no one). Throws
  // when the port cannot be bound.
  UDPReceiver(asyncio::IoContext& service, RouterBase* router, unsigned short port,
              omu::IServiceLocator* locator = nullptr);
  ~UDPReceiver() override;

  UDPReceiver(const UDPReceiver&) = delete;
  UDPReceiver& operator=(const UDPReceiver&) = delete;

  void RecvDone(const asyncio::Result& result, unsigned int bytes, unsigned int address,
                unsigned short port) override;

  // Sends the response bytes as one datagram to the address and port in the
  // first 6 bytes of replyAddress; a shorter address throws
  // asyncio::ProtocolException "Unexpected buffer end". A failed send is traced
  // and the reply dropped. requestTime is not used.
  virtual void SendReply(const std::string& replyAddress, const unsigned char* data,
                         unsigned int size, unsigned long long requestTime);

  // Closes the socket: nothing more is received.
  void Stop() override;

  unsigned short GetLocalPort() const { return m_port; }

  // Delay before a failed re-creation of the socket is tried again.
  static constexpr int kRecreateRetryMilliseconds = 100;

 private:
  void HandleDatagram(unsigned int bytes, unsigned int address, unsigned short port);
  void RecreateSocket();
  void ScheduleRecreate();
  void PostReceive();

  RouterBase* const m_router;
  asyncio::IoContext& m_ioService;
  unsigned short m_port;
  std::unique_ptr<asyncio::UDPSocket> m_socket;
  std::vector<unsigned char> m_buffer;
  snmp::Counter m_received;
  snmp::Counter m_ping;
  snmp::Counter m_sent;
  snmp::Counter m_offcast;
  const std::vector<unsigned char> m_pingAnswer;
  boost::asio::steady_timer m_recreateTimer;
  bool m_stopped = false;
  // Tells a pending re-creation that the receiver is gone.
  asyncio::Details::DeleteDetection m_alive;
};

}  // namespace servers
}  // namespace zulframework
