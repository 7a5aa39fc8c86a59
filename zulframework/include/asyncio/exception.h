// asyncio::Exception: misuse of the network layer by its caller, and failures
// of its synchronous operations (a refused send_to, a datagram too short).
#pragma once

#include <stdexcept>
#include <string>

namespace asyncio {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace asyncio
