// asyncio::Acceptor: the listening TCP socket of a stream pool.
//
// It listens on every IPv4 address (0.0.0.0) at its port with SO_REUSEADDR and
// the system's maximum backlog, and keeps one accept pending. Each accepted
// connection waits in the acceptor as the pending stream; the client's CanAccept
// may take it (TakePendingStream), otherwise the next accept closes it. After
// every accept but an aborted one the next accept starts; when the process runs
// out of descriptors (EMFILE, ENFILE) it is retried after a short delay instead
// of at once. Close stops accepting for good.
//
// The constructor throws boost::system::system_error ("open", "set_option",
// "bind", "listen") when the socket cannot listen.
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "asyncio/async_stream.h"
#include "asyncio/delete_detection.h"
#include "asyncio/io_context.h"

namespace asyncio {

class Acceptor;

class AcceptorClient {
 public:
  // A connection was accepted and waits in acceptor.
  virtual void CanAccept(Acceptor& acceptor) = 0;

 protected:
  virtual ~AcceptorClient() = default;
};

class Acceptor {
 public:
  // address and backlog are recorded in the trace only (see above). port 0
  // picks a free port (GetLocalPort tells which).
  Acceptor(asyncio::IoContext& service, AcceptorClient* client, unsigned int address,
           unsigned short port, int backlog);
  ~Acceptor();

  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  void StartAsyncAccept();
  void Close();

  // The accepted stream; null when there is none (already taken, or none yet).
  std::shared_ptr<Details::BaseAsyncStream> TakePendingStream();

  asyncio::IoContext& GetIoService() { return service_; }
  unsigned short GetLocalPort() const;

 private:
  void OnAccepted(const boost::system::error_code& error);
  void RetryAcceptLater();

  asyncio::IoContext& service_;
  AcceptorClient* client_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<Details::TcpStream> pending_;
  boost::asio::steady_timer retryTimer_;
  Details::DeleteDetection token_;
};

}  // namespace asyncio
