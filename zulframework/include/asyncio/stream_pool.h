// asyncio::StreamPool<Protocol>: the TCP side of a receiver: one listening
// acceptor and the connections it accepted, numbered and owned by the pool.
//
// Usage (the owner implements StreamPoolClient<Protocol>, see connection.h):
//   StreamPool<ExternalRequestProtocol> pool(io, this, 0, port);  // listening now
//   pool.Run();                             // accepted connections are taken from now on
//   ... in ProcessRequest(packet, connection, id): connection->GetAddress()/GetPort()
//       give the peer; pool.Send(id, bytes, size) answers, now or later;
//   ... in OnConnectionError(result, connection, id): pool.CloseConnection(connection);
//
// Connection ids come from a 32-bit counter that starts at 0 and counts every
// accepted connection (it wraps at 2^32); an id is not reused before that, so a
// reply for a connection that has gone finds none (Send answers false). Each
// connection gets the pool's packet time-out: a client has that long from the
// accept, and again from the end of each processed packet, to deliver its next
// complete packet (kNoTimeout: no limit). Deleting the pool resets every
// connection and closes the listening socket. Everything runs on the event
// loop's thread.
#pragma once

#include <exception>
#include <map>
#include <memory>

#include "asyncio/acceptor.h"
#include "asyncio/connection.h"
#include "asyncio/io_context.h"
#include "asyncio/timeout.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

// The backlog value that stands for the system's maximum (the acceptor always
// listens with it).
constexpr int kSystemMaxBacklog = -1000;

template <class Protocol>
class StreamPool : public AcceptorClient {
 public:
  using Connection = details::Connection<Protocol>;

  // Opens the listening socket (every IPv4 address; address and backlog are
  // only traced) and starts accepting; throws boost::system::system_error when
  // it cannot listen. Connections are taken once Run has been called.
  StreamPool(asyncio::IoContext& service, StreamPoolClient<Protocol>* client, unsigned int address,
             unsigned short port, int backlog = kSystemMaxBacklog, Timeout timeout = kDefaultPacketTimeout)
      : acceptor_(new Acceptor(service, this, address, port, backlog)), client_(client), timeout_(timeout) {
    OMU_PROCESS_TRACE(800) << "StreamPool::StreamPool(); this=" << static_cast<const void*>(this)
                                  << "; service=" << static_cast<const void*>(&service)
                                  << "; client=" << static_cast<const void*>(client_) << "; ip=" << address
                                  << "; port=" << static_cast<unsigned int>(port) << "; backlog=" << backlog
                                  << "; timeout=" << static_cast<unsigned long long>(timeout_);
  }

  ~StreamPool() override {
    connections_.clear();
    acceptor_.reset();
  }

  StreamPool(const StreamPool&) = delete;
  StreamPool& operator=(const StreamPool&) = delete;

  void Run() {
    accepting_ = true;
    OMU_PROCESS_TRACE(800) << "StreamPool::Run(); this=" << static_cast<const void*>(this);
  }

  void CanAccept(Acceptor& acceptor) override {
    OMU_PROCESS_TRACE(900) << "StreamPool::CanAccept(); this=" << static_cast<const void*>(this);
    if (!accepting_) return;
    const unsigned int id = nextId_++;
    std::unique_ptr<Connection> connection;
    try {
      connection.reset(new Connection(acceptor, client_, id, timeout_));
    } catch (const std::exception& e) {
      // The accepted socket is dropped; the pool goes on accepting.
      OMU_PROCESS_TRACE(300) << "StreamPool::CanAccept(); this=" << static_cast<const void*>(this)
                                    << "; cannot set up connection " << id << ": " << e.what();
      return;
    }
    Connection* started = connection.get();
    if (!connections_.emplace(id, std::move(connection)).second) {
      OMU_PROCESS_TRACE(500) << "StreamPoolBase: connection allready exist";
      return;
    }
    started->Run();
  }

  // Stops accepting for good and closes the listening socket.
  void StopAccept() {
    OMU_PROCESS_TRACE(900) << "StreamPool::StopAccept(); this=" << static_cast<const void*>(this);
    accepting_ = false;
    acceptor_->Close();
  }

  // Deletes (resets) every connection.
  void CloseConnections() {
    OMU_PROCESS_TRACE(900) << "StreamPool::CloseConnections(); this=" << static_cast<const void*>(this);
    connections_.clear();
  }

  // Deletes (resets) the connection; it may be the one whose callback is running.
  void CloseConnection(Connection* connection) {
    const unsigned int id = connection->GetId();
    OMU_PROCESS_TRACE(900) << "StreamPool::CloseConnection(); this=" << static_cast<const void*>(this)
                                  << "; id=" << id;
    const auto found = connections_.find(id);
    if (found == connections_.end() || found->second.get() != connection) {
      OMU_PROCESS_TRACE(500) << "StreamPoolBase: cannot delete connection ";
      return;
    }
    connections_.erase(found);
  }

  // Queues a copy of the bytes on connection id; false when there is no such
  // connection (the bytes are dropped).
  bool Send(const unsigned int& id, const unsigned char* data, unsigned int size) {
    OMU_PROCESS_TRACE(900) << "StreamPool::Send(); this=" << static_cast<const void*>(this) << "; id=" << id
                                  << "; b=" << static_cast<const void*>(data) << "; size=" << size;
    const auto found = connections_.find(id);
    if (found == connections_.end()) {
      OMU_PROCESS_TRACE(500) << "StreamPoolBase: Connection " << id << " is not exist";
      return false;
    }
    found->second->Send(data, size);
    return true;
  }

  // Send of a header and its payload as one piece, copied once.
  bool Send(const unsigned int& id, const unsigned char* header, unsigned int headerSize,
            const unsigned char* payload, unsigned int payloadSize) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) {
      OMU_PROCESS_TRACE(500) << "StreamPoolBase: Connection " << id << " is not exist";
      return false;
    }
    found->second->Send(header, headerSize, payload, payloadSize);
    return true;
  }

  // The port the pool listens on (useful after binding port 0).
  unsigned short GetLocalPort() const { return acceptor_->GetLocalPort(); }
  std::size_t GetConnectionCount() const { return connections_.size(); }

 private:
  bool accepting_ = false;
  std::unique_ptr<Acceptor> acceptor_;
  std::map<unsigned int, std::unique_ptr<Connection>> connections_;
  StreamPoolClient<Protocol>* client_;
  unsigned int nextId_ = 0;
  Timeout timeout_;
};

}  // namespace asyncio
