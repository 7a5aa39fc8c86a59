/*
 * Accepts TCP connections one at a time. StartAsyncAccept prepares a stream, the loop fills it,
 * and OnAccepted lets the client collect it through TakePendingStream during CanAccept before the
 * next accept begins. When descriptors run out, a timer delays the next attempt. Handlers carry a
 * copy of the deletion token, because the acceptor may be deleted before they run.
 */
#include "asyncio/acceptor.h"

#include <cerrno>
#include <chrono>

#include "asyncio/io_context.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

namespace {

// Pause before accepting again when the process has no descriptor left: the
// waiting connection keeps the socket readable, so an immediate retry would spin.
constexpr std::chrono::milliseconds kRetryDelay(100);

// EMFILE is the process limit and ENFILE the system-wide one. The category is compared because the
// same number means something else in another category.
bool IsOutOfDescriptors(const boost::system::error_code& error) {
  return error.category() == boost::system::system_category() &&
         (error.value() == EMFILE || error.value() == ENFILE);
}

}  // namespace

// The last argument of acceptor_ turns on address reuse, so a restart can bind the port while old
// connections linger. A failure to open, bind or listen throws from here.
Acceptor::Acceptor(asyncio::IoContext& service, AcceptorClient* client, unsigned int address,
                   unsigned short port, int /*backlog*/)
    : service_(service),
      client_(client),
      acceptor_(service, boost::asio::ip::tcp::endpoint(boost::asio::ip::tcp::v4(), port), true),
      retryTimer_(service) {
  OMU_PROCESS_TRACE(900) << "Acceptor::Acceptor(); this=" << static_cast<const void*>(this)
                                << "; ip=" << address << "; port=" << static_cast<unsigned int>(port);
  StartAsyncAccept();
}

Acceptor::~Acceptor() {
  // Cancelled handlers still run later from the loop; their token copies must show the deletion by
  // then.
  token_.MarkDeleted();
  boost::system::error_code ignored;
  retryTimer_.cancel(ignored);
  acceptor_.close(ignored);
}

void Acceptor::StartAsyncAccept() {
  OMU_PROCESS_TRACE(900) << "Acceptor::StartAsyncAccept(); this=" << static_cast<const void*>(this);
  // Lets go of a stream the client did not take in CanAccept.
  pending_.reset();
  pending_ = std::make_shared<Details::TcpStream>(service_);
  Details::DeleteDetection token = token_;
  // The handler keeps the socket being accepted into alive: an accept that has
  // completed but not yet run still writes the new socket into it.
  acceptor_.async_accept(pending_->GetSocket(), [this, token, socket = pending_](const boost::system::error_code& error) {
    if (token.IsAlive()) OnAccepted(error);
  });
}

void Acceptor::OnAccepted(const boost::system::error_code& error) {
  OMU_PROCESS_TRACE(900) << "Acceptor::OnAccepted(); this=" << static_cast<const void*>(this)
                                << "; error=" << error.value();
  // The second test covers an accept that completed just before Close, whose handler arrives
  // without an error.
  if (error == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (IsOutOfDescriptors(error)) {
    RetryAcceptLater();
    return;
  }
  if (!error) {
    // CanAccept may delete this object, so the check afterwards needs a token on the stack, not
    // the member.
    Details::DeleteDetection token = token_;
    client_->CanAccept(*this);
    if (!token.IsAlive() || !acceptor_.is_open()) return;
  }
  // Also reached after other errors, such as a peer that gave up before being accepted; one lost
  // connection does not stop the listening.
  StartAsyncAccept();
}

void Acceptor::RetryAcceptLater() {
  OMU_PROCESS_TRACE(300) << "Acceptor::OnAccepted(); this=" << static_cast<const void*>(this)
                                << "; out of file descriptors, accepting again in "
                                << static_cast<long long>(kRetryDelay.count()) << " ms";
  retryTimer_.expires_after(kRetryDelay);
  Details::DeleteDetection token = token_;
  retryTimer_.async_wait([this, token](const boost::system::error_code& error) {
    // Cancelling the timer gives an error here, so Close and the destructor end the retry.
    if (!error && token.IsAlive() && acceptor_.is_open()) StartAsyncAccept();
  });
}

void Acceptor::Close() {
  OMU_PROCESS_TRACE(900) << "Acceptor::Close(); this=" << static_cast<const void*>(this);
  boost::system::error_code ignored;
  retryTimer_.cancel(ignored);
  acceptor_.close(ignored);
}

// Hands over ownership; a second call for the same connection returns null, which BufferedStream's
// constructor rejects.
std::shared_ptr<Details::BaseAsyncStream> Acceptor::TakePendingStream() { return std::move(pending_); }

unsigned short Acceptor::GetLocalPort() const {
  boost::system::error_code error;
  const auto endpoint = acceptor_.local_endpoint(error);
  // Gives the port the system chose when the constructor was passed port 0, and 0 once the
  // acceptor is closed.
  return error ? 0 : endpoint.port();
}

}  // namespace asyncio
