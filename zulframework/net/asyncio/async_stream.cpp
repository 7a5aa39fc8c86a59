/*
 * Sets a zero linger time, so closing the socket discards unsent data and resets the connection.
 */
#include "asyncio/async_stream.h"

#include <sys/socket.h>

namespace asyncio {
namespace Details {

bool SetAbortiveClose(int nativeHandle) {
  linger option{};
  option.l_onoff = 1;
  option.l_linger = 0;
  return ::setsockopt(nativeHandle, SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0;
}

}  // namespace Details
}  // namespace asyncio
