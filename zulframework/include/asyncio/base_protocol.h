// asyncio::BaseProtocol<Packet>: the part of a packet parser that reads from a
// buffered stream.
//
// A parser derives from it and implements Parse (see
// zulframework::service::ExternalRequestProtocol for the contract). The receive
// buffer reads ahead: each read takes whatever the peer has sent, up to the
// buffer's free space, and the buffered bytes are handed to Parse in exactly the
// pieces it asks for, each piece contiguous; a socket read starts only when the
// buffer lacks the next piece. A complete packet goes to the client's
// PacketReceived and the following pieces are parsed in the same turn, while the
// stream holds its writes so that the answers to the batch leave together. A
// protocol exception becomes PacketRecvError({4, its text}) and reading stops;
// the answers to the packets before it are handed to the socket first. The
// client may delete the parser (with its stream) from inside either call;
// PacketReceived then answers false and nothing more is parsed.
//
// The buffer starts small (an idle connection costs little), doubles while reads
// fill it, up to kReadAheadSize, and grows beyond only to hold a piece the parser
// asks for, so it never exceeds the larger of kReadAheadSize and the parser's
// maximum piece; once such a piece is parsed it shrinks back to kReadAheadSize.
// Before each read the stream may pause reading (back-pressure of unwritten
// output, the process-wide buffer budget); it resumes through ResumeReads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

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

  static constexpr std::size_t kInitialBufferSize = 512;
  static constexpr std::size_t kReadAheadSize = 64 * 1024;
  // Answers collected in one turn beyond which the parser lets the loop run
  // (the write completions among it) before it parses the next buffered piece.
  static constexpr std::size_t kBatchOutputLimit = 256 * 1024;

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
    nextSize_ = Parse(ByteRange{});
    ParseBuffered();
  }

  // The stream lets reading go on after a pause.
  void ResumeReads() { ParseBuffered(); }

  // The read started by this parser brought stream->GetReceivedSize() bytes.
  void OnDataReceived() {
    const std::size_t received = stream_->GetReceivedSize();
    lastReadFilled_ = received != 0 && end_ + received == capacity_;
    end_ += received;
    ParseBuffered();
  }

 protected:
  BaseProtocol() = default;
  BaseProtocol(const BaseProtocol&) = delete;
  BaseProtocol& operator=(const BaseProtocol&) = delete;

  Packet packet_;

 private:
  void ParseBuffered() {
    stream_->HoldWrites();
    bool delivered = false;
    while (nextSize_ != 0 && end_ - begin_ >= nextSize_) {
      if (delivered && stream_->GetUnwrittenSize() > kBatchOutputLimit) {
        stream_->ReleaseWrites();
        if (stream_->ReadsMayGo(0)) stream_->AsyncRecvSome(buffer_.get() + end_, 0, readTimeout_);
        return;
      }
      const ByteRange piece{buffer_.get() + begin_, nextSize_};
      begin_ += nextSize_;
      omu::uint32 next = 0;
      try {
        next = Parse(piece);
      } catch (const ProtocolException& e) {
        stream_->ReleaseWrites();
        client_->PacketRecvError(Result(Result::kProtocolError, e.what()));
        return;
      }
      if (next == 0) {
        if (!client_->PacketReceived(packet_)) return;
        delivered = true;
        next = Parse(ByteRange{});
      }
      nextSize_ = next;
    }
    stream_->ReleaseWrites();
    ReadMore();
  }

  // Makes room for the rest of the next piece and reads into it, unless the
  // stream pauses reading (it then resumes through ResumeReads).
  void ReadMore() {
    const std::size_t kept = end_ - begin_;
    std::size_t capacity = std::max<std::size_t>(capacity_, nextSize_);
    if (capacity_ == 0) {
      capacity = std::max(capacity, kInitialBufferSize);
    } else if (lastReadFilled_ && capacity_ < kReadAheadSize) {
      capacity = std::max(capacity, std::min(2 * capacity_, kReadAheadSize));
    } else if (capacity_ > kReadAheadSize && std::max<std::size_t>(kept, nextSize_) <= kReadAheadSize) {
      // A buffer grown for a large piece goes back to the read-ahead size.
      capacity = kReadAheadSize;
    }
    // Shrinking goes ahead even when reading pauses; growing asks first.
    const bool grows = capacity > capacity_;
    if (grows && !stream_->ReadsMayGo(capacity - capacity_)) return;
    if (capacity != capacity_) {
      std::unique_ptr<unsigned char[]> grown(new unsigned char[capacity]);
      if (kept != 0) std::memcpy(grown.get(), buffer_.get() + begin_, kept);
      buffer_ = std::move(grown);
      capacity_ = capacity;
      stream_->SetReadHolding(capacity_);
    } else if (begin_ != 0 && kept != 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    }
    begin_ = 0;
    end_ = kept;
    if (!grows && !stream_->ReadsMayGo(0)) return;
    stream_->AsyncRecvSome(buffer_.get() + end_, capacity_ - end_, readTimeout_);
  }

  // Bytes [begin_, end_) of buffer_ are received and not yet parsed.
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The last read took all the free space: the peer may have more ready.
  bool lastReadFilled_ = false;
  omu::uint32 nextSize_ = 0;
  BufferedStream* stream_ = nullptr;
  Client* client_ = nullptr;
  Timeout readTimeout_ = kNoTimeout;
};

}  // namespace asyncio
