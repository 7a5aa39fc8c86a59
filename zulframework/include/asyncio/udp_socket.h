// asyncio::UDPSocket: the IPv4 UDP socket of the UDP receiver.
//
// Bound to every IPv4 address at one port. AsyncRecv starts one receive-from
// into the owner's buffer; its completion reaches the client as RecvDone with
// the result, the bytes received and the sender's address and port (host
// order); an aborted receive (the socket was closed or deleted) reports
// nothing. The client may delete the socket from inside RecvDone. SendTo sends
// one datagram synchronously.
#pragma once

#include <cstddef>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "asyncio/delete_detection.h"
#include "asyncio/io_context.h"
#include "asyncio/result.h"

namespace asyncio {

class UDPClient {
 public:
  virtual void RecvDone(const Result& result, unsigned int bytes, unsigned int address, unsigned short port) = 0;

 protected:
  virtual ~UDPClient() = default;
};

class UDPSocket {
 public:
  // Opens and binds; throws boost::system::system_error ("open: ...",
  // "bind: ...") on failure. port 0 picks a free port (GetLocalPort).
  UDPSocket(asyncio::IoContext& service, UDPClient* client, unsigned short port);
  ~UDPSocket();

  UDPSocket(const UDPSocket&) = delete;
  UDPSocket& operator=(const UDPSocket&) = delete;

  // The buffer must stay valid until RecvDone or the socket's deletion.
  void AsyncRecv(std::vector<unsigned char>& buffer);
  void AsyncRecv(void* buffer, std::size_t size);

  // Throws asyncio::Exception "Cannot send_to, error: " + the error's message
  // when the socket refuses; the socket stays usable.
  void SendTo(const void* data, std::size_t size, unsigned int address, unsigned short port);

  void Close();
  unsigned short GetLocalPort() const;

 private:
  void OnReceived(const boost::system::error_code& error, std::size_t bytes);

  UDPClient* client_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint sender_;
  Details::DeleteDetection token_;
};

}  // namespace asyncio
