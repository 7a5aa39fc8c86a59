// The details of asyncio::details::Connection<Protocol>, the accepted TCP
// connection of a stream pool (see asyncio/connection.h for its contract).
// Included only by asyncio/connection.h, after asyncio::StreamPoolClient.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <type_traits>

#include "asyncio/acceptor.h"
#include "asyncio/address_format.h"
#include "asyncio/base_protocol.h"
#include "asyncio/buffered_stream.h"
#include "asyncio/delete_detection.h"
#include "asyncio/result.h"
#include "asyncio/timeout.h"
#include "asyncio/timer.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

namespace details {

// Pending output above which a connection whose peer does not read is closed.
constexpr std::uint32_t kMaxPendingOutput = 16u * 1024 * 1024;

template <class Protocol>
class Connection : public BufferedStreamClient,
                   public BaseProtocol<typename Protocol::PacketType>::Client,
                   public TimerClient {
 public:
  using Packet = typename Protocol::PacketType;

  Connection(Acceptor& acceptor, StreamPoolClient<Protocol>* client, unsigned int id, Timeout timeout)
      : client_(client),
        protocol_(client),
        stream_(acceptor, this),
        id_(id),
        timeout_(timeout),
        timer_(Timer::Create(acceptor.GetIoService(), this)) {
    stream_.SetWriteMemoryLimit(kMaxPendingOutput);
    // Only failed writes matter here, so replies the socket takes whole leave at once.
    stream_.SetSendSuccessReported(false);
    OMU_PROCESS_TRACE(900) << "Connection::Connection(); this=" << static_cast<const void*>(this)
                                  << "; a=" << static_cast<const void*>(&acceptor)
                                  << "; client=" << static_cast<const void*>(client_)
                                  << "; timeout=" << static_cast<unsigned long long>(timeout_);
    try {
      stream_.GetStream().GetRemoteEndpoint(address_, port_);
      OMU_PROCESS_TRACE(900) << "New connection id " << id_ << " from " << FormatEndpoint(address_, port_);
    } catch (const std::exception&) {
      address_ = 0;
      port_ = 0;
      OMU_PROCESS_TRACE(900) << "New connection id " << id_;
    }
  }

  ~Connection() override {
    OMU_PROCESS_TRACE(900) << "Connection::~Connection(); this=" << static_cast<const void*>(this);
    const int handle = stream_.GetStream().NativeHandle();
    if (handle != -1) {
      errno = 0;
      if (!Details::SetAbortiveClose(handle)) {
        OMU_PROCESS_TRACE(900) << "~Connection: setsockopt (SO_LINGER): "
                                      << (errno ? std::strerror(errno) : static_cast<const char*>(nullptr));
      }
    }
    timer_->Deactivate();
    timer_->Cancel();
    alive_.MarkDeleted();
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Run() {
    OMU_PROCESS_TRACE(900) << "Connection::Run(); this=" << static_cast<const void*>(this);
    ArmPacketTimer();
    protocol_->Start(&stream_, this, kNoTimeout);
  }

  // Queues a copy of the bytes for writing.
  void Send(const unsigned char* data, unsigned int size) {
    OMU_PROCESS_TRACE(900) << "Connection::Send(); this=" << static_cast<const void*>(this)
                                  << "; b=" << static_cast<const void*>(data) << "; size=" << size;
    stream_.AsyncSend(data, size, kNoTimeout);
  }
  // Queues a copy of a header and its payload as one send.
  void Send(const unsigned char* header, unsigned int headerSize, const unsigned char* payload,
            unsigned int payloadSize) {
    stream_.AsyncSend(header, headerSize, payload, payloadSize, kNoTimeout);
  }

  unsigned int GetId() const { return id_; }
  // The peer in host order; 0 when it could not be read at the accept.
  unsigned int GetAddress() const { return address_; }
  unsigned short GetPort() const { return port_; }
  const Protocol& GetProtocol() const { return *protocol_; }
  // The client's own data for this connection (null until set).
  ConnectionData* GetData() const { return data_.get(); }
  void SetData(std::unique_ptr<ConnectionData> data) { data_ = std::move(data); }

  void RecvDone(const Result& result) override {
    OMU_PROCESS_TRACE(900) << "Connection::RecvDone(); this=" << static_cast<const void*>(this)
                                  << "; res.IsOK()=" << (result.IsOK() ? 1 : 0);
    if (result.IsOK()) {
      protocol_->OnDataReceived();
    } else {
      PacketRecvError(result);
    }
  }

  void SendDone(const Result& result) override {
    OMU_PROCESS_TRACE(900) << "Connection::SendDone(); this=" << static_cast<const void*>(this)
                                  << "; res.IsOK()=" << (result.IsOK() ? 1 : 0);
    if (!result.IsOK()) client_->OnConnectionError(result, this, id_);
  }

  void ReadsResumed() override { protocol_->ResumeReads(); }

  bool PacketReceived(const Packet& packet) override {
    OMU_PROCESS_TRACE(900) << "Connection::PacketReceived(); this=" << static_cast<const void*>(this)
                                  << "; timeout=" << static_cast<unsigned long long>(timeout_) << "; id=" << id_;
    packetTimerArmed_ = false;
    Details::DeleteDetection alive = alive_;
    try {
      client_->ProcessRequest(packet, this, id_);
    } catch (...) {
      // The exception goes on to the event loop and no further read starts; the
      // answers queued so far still leave, and the re-armed timer closes the
      // connection after the time-out.
      if (alive.IsAlive()) {
        stream_.ReleaseWrites();
        ArmPacketTimer();
      }
      throw;
    }
    if (!alive.IsAlive()) return false;
    ArmPacketTimer();
    return true;
  }

  void PacketRecvError(const Result& result) override {
    OMU_PROCESS_TRACE(900) << "Connection::PacketRecvError(); this=" << static_cast<const void*>(this)
                                  << "; id=" << id_ << "; res=" << result.text;
    client_->OnConnectionError(result, this, id_);
  }

  void OnTimer(Timer*) override {
    timerWaiting_ = false;
    if (!packetTimerArmed_) return;
    const auto now = Clock::now();
    if (now < packetDeadline_) {
      WaitForDeadline(now);
      return;
    }
    OMU_PROCESS_TRACE(500) << "Current status of request: " << protocol_->DescribeState();
    client_->OnConnectionError(Result::Timeout(), this, id_);
  }

 private:
  // The parser, built by the client in place and destroyed with the connection.
  class ProtocolHolder {
   public:
    explicit ProtocolHolder(StreamPoolClient<Protocol>* client) : protocol_(client->CreateProtocol(&storage_)) {}
    ~ProtocolHolder() { protocol_->~Protocol(); }
    ProtocolHolder(const ProtocolHolder&) = delete;
    ProtocolHolder& operator=(const ProtocolHolder&) = delete;
    Protocol* operator->() const { return protocol_; }
    Protocol& operator*() const { return *protocol_; }

   private:
    std::aligned_storage_t<sizeof(Protocol), alignof(Protocol)> storage_;
    Protocol* protocol_;
  };

  using Clock = std::chrono::steady_clock;

  void ArmPacketTimer() {
    if (timeout_ == kNoTimeout) return;
    const auto now = Clock::now();
    packetDeadline_ = now + std::chrono::microseconds(timeout_);
    packetTimerArmed_ = true;
    if (!timerWaiting_) WaitForDeadline(now);
  }

  void WaitForDeadline(Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(packetDeadline_ - now);
    timer_->AsyncWait(static_cast<Timeout>(left.count()));
    timerWaiting_ = true;
  }

  StreamPoolClient<Protocol>* client_;
  ProtocolHolder protocol_;
  BufferedStream stream_;
  unsigned int id_;
  Timeout timeout_;
  std::shared_ptr<Timer> timer_;
  // The packet timer: armed while a packet is awaited, with its deadline; the
  // event-loop timer has a wait pending (for the deadline or an earlier one).
  bool packetTimerArmed_ = false;
  Clock::time_point packetDeadline_;
  bool timerWaiting_ = false;
  unsigned int address_ = 0;
  unsigned short port_ = 0;
  std::unique_ptr<ConnectionData> data_;
  // Cleared by the destructor: tells PacketReceived whether ProcessRequest
  // closed this connection.
  Details::DeleteDetection alive_;
};

}  // namespace details
}  // namespace asyncio
