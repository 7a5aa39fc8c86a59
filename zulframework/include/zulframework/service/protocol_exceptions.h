// The protocol exceptions with a class of their own, one per kind of violation:
//   0 the magic: "Unexpected version size", "Protocol version mismatched." (requests),
//     "Protocol version missmatched." (responses)
//   1 "Error: Zero length service id is forbad."
//   3 "Error: Zero length data is forbad."
//   4 "Error: Data must not exists inerror case."
//   5 "There are '0' or '1' only allowed in error flag."
//   6 "Non zero error code allowed only, if error flag = '1'."
// Each carries the asyncio::ProtocolException text (message, " at ", file:line).
#pragma once

#include "asyncio/protocol_exception.h"

namespace zulframework {
namespace service {
namespace details {

template <int N>
class ConcreteProtocolException : public asyncio::ProtocolException {
 public:
  using asyncio::ProtocolException::ProtocolException;
};

}  // namespace details
}  // namespace service
}  // namespace zulframework
