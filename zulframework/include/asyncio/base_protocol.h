// asyncio::BaseProtocol<Packet>: the part of a packet parser that reads from a
// buffered stream.
//
// A parser derives from it and implements Parse (see
// zulframework::service::ExternalRequestProtocol for the contract). Start asks
// the parser for the first piece and reads exactly that many bytes into the
// receive buffer; each completed read (OnDataReceived) is parsed, a complete
// packet goes to the client's PacketReceived, and the next piece is read. A
// protocol exception becomes PacketRecvError({4, its text}) and reading stops.
// The client may delete the parser (with its stream) from inside either call;
// PacketReceived then answers false.
#pragma once

#include <string>
#include <vector>

#include "asyncio/buffered_stream.h"
#include "asyncio/byte_range.h"
#include "asyncio/protocol_exception.h"
#include "asyncio/result.h"
#include "asyncio/timeout.h"
#include "omu/types.h"

namespace asyncio {

template <class Packet>
class BaseProtocol {
 public:
  using PacketType = Packet;

  class Client {
   public:
    // A packet is complete; its payload may point into the receive buffer and
    // is valid only during the call. true: go on reading.
    virtual bool PacketReceived(const Packet& packet) = 0;
    virtual void PacketRecvError(const Result& result) = 0;

   protected:
    virtual ~Client() = default;
  };

  virtual ~BaseProtocol() = default;

  // Consumes exactly the piece asked for last; returns the size of the next
  // piece, 0 when a packet is complete. An empty range returns the size asked for.
  virtual omu::uint32 Parse(const ByteRange& range) = 0;
  // What the parser has read of the packet so far, for diagnostics.
  virtual std::string DescribeState() const = 0;

  const Packet& GetPacket() const { return packet_; }

  void Start(BufferedStream* stream, Client* client, Timeout readTimeout) {
    stream_ = stream;
    client_ = client;
    readTimeout_ = readTimeout;
    ReadPiece(Parse(ByteRange{}));
  }

  void OnDataReceived() {
    omu::uint32 next = 0;
    try {
      next = Parse(ByteRange{receiveBuffer_.data(), receiveBuffer_.size()});
    } catch (const ProtocolException& e) {
      client_->PacketRecvError(Result(Result::kProtocolError, e.what()));
      return;
    }
    if (next == 0) {
      if (!client_->PacketReceived(packet_)) return;
      next = Parse(ByteRange{});
    }
    ReadPiece(next);
  }

 protected:
  BaseProtocol() = default;
  BaseProtocol(const BaseProtocol&) = default;
  BaseProtocol& operator=(const BaseProtocol&) = default;

  Packet packet_;

 private:
  void ReadPiece(omu::uint32 size) {
    receiveBuffer_.resize(size);
    stream_->AsyncRecv(receiveBuffer_.data(), receiveBuffer_.size(), readTimeout_);
  }

  std::vector<unsigned char> receiveBuffer_;
  BufferedStream* stream_ = nullptr;
  Client* client_ = nullptr;
  Timeout readTimeout_ = kNoTimeout;
};

}  // namespace asyncio
