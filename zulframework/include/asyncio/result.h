// asyncio::Result: the outcome of every operation of the network layer.
//
// code 0 is success (empty text); 1 "EOF" (the peer closed or reset the
// connection); 2 "Timeout"; 3 "network error" (any other socket error, or a
// refusal of the layer itself with its own text); 4 a protocol exception's text.
#pragma once

#include <string>
#include <utility>

#include <boost/system/error_code.hpp>

namespace asyncio {

struct Result {
  enum Code { kOk = 0, kEof = 1, kTimeout = 2, kNetworkError = 3, kProtocolError = 4 };

  Result() = default;
  Result(int c, std::string t) : code(c), text(std::move(t)) {}

  // The result of a completed socket operation: no error gives {0, ""}; end of
  // file, a connection reset and a broken pipe give {1, "EOF"}; any other error
  // gives {3, "network error"}.
  static Result FromError(const boost::system::error_code& error);
  static Result Timeout() { return Result(kTimeout, "Timeout"); }

  bool IsOK() const { return code == kOk; }

  int code = kOk;
  std::string text;
};

}  // namespace asyncio
