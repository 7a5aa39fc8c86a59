// Trace pieces shared by the proxies and stubs: the identity that ends their
// failure traces, every number in decimal.
#pragma once

#include "omu/remoting/marshal_context.h"
#include "omu/trace/trace.h"

namespace omu {
namespace remoting {
namespace detail {

// ". methodId = <id>, interface = <iid>"
struct StubIdentity {
  const CallId& call;
};
// The stub identity + ", handle = <handle>"
struct ProxyIdentity {
  const CallId& call;
  uint64 handle;
};

inline ::omu::detail::TraceStream& operator<<(::omu::detail::TraceStream& stream, const StubIdentity& id) {
  return stream << ". methodId = " << static_cast<unsigned int>(id.call.methodId)
                << ", interface = " << static_cast<unsigned int>(id.call.iid);
}

inline ::omu::detail::TraceStream& operator<<(::omu::detail::TraceStream& stream, const ProxyIdentity& id) {
  return stream << StubIdentity{id.call} << ", handle = " << static_cast<unsigned long long>(id.handle);
}

}  // namespace detail
}  // namespace remoting
}  // namespace omu
