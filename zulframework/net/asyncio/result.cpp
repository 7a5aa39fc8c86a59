/*
 * Reduces Boost error codes to three outcomes: success, the peer ending the connection (including
 * reset and broken pipe), and any other failure.
 */
#include "asyncio/result.h"

#include <boost/asio/error.hpp>

namespace asyncio {

Result Result::FromError(const boost::system::error_code& error) {
  if (!error) return Result();
  if (error == boost::asio::error::eof || error == boost::asio::error::connection_reset ||
      error == boost::asio::error::broken_pipe) {
    return Result(kEof, "EOF");
  }
  return Result(kNetworkError, "network error");
}

}  // namespace asyncio
