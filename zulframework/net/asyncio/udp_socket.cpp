/*
 * Receives and sends IPv4 datagrams for a client. Each AsyncRecv starts one receive, and its
 * handler passes result, size and sender to RecvDone, so the client must call AsyncRecv again for
 * the next datagram. Sending is synchronous and reports failure by throwing.
 */
#include "asyncio/udp_socket.h"

#include "asyncio/exception.h"
#include "asyncio/io_context.h"

namespace asyncio {

// Opens and binds at once, throwing if that fails. With port 0 the system picks one, which
// GetLocalPort then tells.
UDPSocket::UDPSocket(asyncio::IoContext& service, UDPClient* client, unsigned short port)
    : client_(client), socket_(service, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), port)) {}

UDPSocket::~UDPSocket() {
  // A handler may still run after the socket is gone; its token copy tells it not to touch this.
  token_.MarkDeleted();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void UDPSocket::AsyncRecv(std::vector<unsigned char>& buffer) { AsyncRecv(buffer.data(), buffer.size()); }

// The buffer must stay valid until the handler runs, and overlapping receives would share the one
// sender_.
void UDPSocket::AsyncRecv(void* buffer, std::size_t size) {
  Details::DeleteDetection token = token_;
  socket_.async_receive_from(boost::asio::buffer(buffer, size), sender_,
                             [this, token](const boost::system::error_code& error, std::size_t bytes) {
                               if (token.IsAlive()) OnReceived(error, bytes);
                             });
}

void UDPSocket::OnReceived(const boost::system::error_code& error, std::size_t bytes) {
  // Close aborts a pending receive, and the client gets no RecvDone for it.
  if (error == boost::asio::error::operation_aborted) return;
  const unsigned int address = sender_.address().is_v4() ? sender_.address().to_v4().to_uint() : 0;
  client_->RecvDone(Result::FromError(error), static_cast<unsigned int>(bytes), address, sender_.port());
}

void UDPSocket::SendTo(const void* data, std::size_t size, unsigned int address, unsigned short port) {
  const boost::asio::ip::udp::endpoint target(boost::asio::ip::address_v4(address), port);
  boost::system::error_code error;
  socket_.send_to(boost::asio::buffer(data, size), target, 0, error);
  if (error) throw Exception("Cannot send_to, error: " + error.message());
}

void UDPSocket::Close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

unsigned short UDPSocket::GetLocalPort() const {
  boost::system::error_code error;
  const auto endpoint = socket_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

}  // namespace asyncio
