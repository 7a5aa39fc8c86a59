// asyncio::details::Connection<Protocol>: one accepted TCP connection of a
// stream pool.
//
// Its parser reads ahead and parses exactly the pieces it asks for; the
// connection hands each complete packet to the pool's client (ProcessRequest);
// it writes what Send gives it; and it reports the end of the connection (peer
// closed, read or write failure, malformed piece, no complete packet within the
// packet time-out) to the client's OnConnectionError, after which the client
// closes it through the pool.
// The packet timer runs from Run and again from the end of each processed
// packet; it stops while a packet is processed. Rather than re-arming the
// event-loop timer for every packet, the connection keeps the deadline and a
// wait that expires before it simply waits for the rest. Deleting a connection
// resets it (SO_LINGER {on, 0}).
//
// Protocol: a parser derived from BaseProtocol<Packet>; the client builds it
// (CreateProtocol), so it chooses the parser's parameters.
#pragma once

#include <memory>

#include "asyncio/result.h"

namespace asyncio {

// What a pool's client keeps per connection (SetData), made once and deleted
// with the connection.
class ConnectionData {
 public:
  virtual ~ConnectionData() = default;
};

namespace details {
template <class Protocol>
class Connection;
}

// The owner of a stream pool. Everything is called on the event loop's thread.
template <class Protocol>
class StreamPoolClient {
 public:
  using Packet = typename Protocol::PacketType;
  using Connection = details::Connection<Protocol>;

  // A complete packet arrived on connection id. Its payload points into the
  // connection's receive buffer and is valid only during the call. The client
  // may send on any connection here, and may close this one.
  virtual void ProcessRequest(const Packet& packet, Connection* connection, const unsigned int& id) = 0;
  // The connection has ended (result says why); the client is expected to close
  // it through the pool (StreamPool::CloseConnection), which deletes it.
  virtual void OnConnectionError(const Result& result, Connection* connection, const unsigned int& id) = 0;
  // Constructs the connection's parser in storage (sizeof(Protocol) bytes,
  // suitably aligned) and returns it; the connection destroys it.
  virtual Protocol* CreateProtocol(void* storage) = 0;

 protected:
  virtual ~StreamPoolClient() = default;
};

}  // namespace asyncio

#include "asyncio/internal/connection.h"
