// Single-threaded loopback harness for the network tests: the test thread runs
// the event loop in bounded steps and talks to the server through plain client
// sockets on 127.0.0.1. Every wait is bounded (kPatience), so a broken server
// fails a test instead of hanging it.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "asyncio/io_context.h"
#include "support/patience.h"

namespace net_test {

constexpr std::chrono::milliseconds kPatience = test_support::kPatience;

// Runs handlers until done() holds or the patience is used up; answers done().
template <class Done>
bool RunUntil(asyncio::IoContext& io, Done done, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (io.stopped()) io.restart();
    if (io.run_one_for(std::chrono::milliseconds(5)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs every handler that is ready now, without waiting.
inline void RunReady(asyncio::IoContext& io) {
  if (io.stopped()) io.restart();
  io.poll();
}

// Runs handlers until none is ready: whatever the bytes and completions
// already there set off has happened (a timer that is not due yet has not).
// Answers false when the loop never settles within the patience.
inline bool RunUntilIdle(asyncio::IoContext& io) {
  return RunUntil(io, [&] {
    if (io.stopped()) io.restart();
    return io.poll() == 0;
  });
}

inline boost::asio::ip::tcp::endpoint Loopback(unsigned short port) {
  return {boost::asio::ip::address_v4::loopback(), port};
}

// A blocking client socket connected to the loopback port; reads go through
// the helpers below, which keep the server's loop running meanwhile.
inline boost::asio::ip::tcp::socket Connect(asyncio::IoContext& io, unsigned short port,
                                             int receiveBufferSize = 0) {
  boost::asio::ip::tcp::socket socket(io);
  socket.open(boost::asio::ip::tcp::v4());
  if (receiveBufferSize > 0) socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBufferSize));
  socket.connect(Loopback(port));
  socket.non_blocking(true);
  return socket;
}

inline void Write(boost::asio::ip::tcp::socket& socket, const std::string& bytes) {
  socket.non_blocking(false);
  boost::asio::write(socket, boost::asio::buffer(bytes));
  socket.non_blocking(true);
}

// Writes all bytes while running the loop, so that the server reads (and
// answers) meanwhile; returns the error that stopped the write, if any.
inline boost::system::error_code WriteServing(asyncio::IoContext& io, boost::asio::ip::tcp::socket& socket,
                                              const std::string& bytes) {
  std::size_t written = 0;
  boost::system::error_code error;
  const bool done = RunUntil(io, [&] {
    written += socket.write_some(boost::asio::buffer(bytes.data() + written, bytes.size() - written), error);
    if (error == boost::asio::error::would_block) error.clear();
    return error || written == bytes.size();
  });
  if (!done) return boost::asio::error::timed_out;
  return error;
}

// Reads exactly size bytes while running the loop. Returns the error that
// ended the read early (eof, connection_reset, timed_out when the patience ran
// out) or none; out holds what arrived.
inline boost::system::error_code Read(asyncio::IoContext& io, boost::asio::ip::tcp::socket& socket,
                                      std::size_t size, std::string& out) {
  out.clear();
  boost::system::error_code error;
  const bool done = RunUntil(io, [&] {
    char chunk[4096];
    while (out.size() < size && !error) {
      const std::size_t want = std::min(sizeof chunk, size - out.size());
      out.append(chunk, socket.read_some(boost::asio::buffer(chunk, want), error));
    }
    if (error == boost::asio::error::would_block) error.clear();
    return error || out.size() == size;
  });
  if (!done) return boost::asio::error::timed_out;
  return error;
}

// Reads until the peer ends the connection and returns how it ended (eof or
// connection_reset), discarding the data.
inline boost::system::error_code ReadToEnd(asyncio::IoContext& io, boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  const bool done = RunUntil(io, [&] {
    char chunk[65536];
    socket.read_some(boost::asio::buffer(chunk), error);
    if (error == boost::asio::error::would_block) error.clear();
    return static_cast<bool>(error);
  });
  return done ? error : boost::asio::error::timed_out;
}

}  // namespace net_test
