// Text forms of IPv4 addresses for traces and client information.
#pragma once

#include <string>

namespace asyncio {

// "a.b.c.d" of a host-order IPv4 address (most significant byte first).
std::string FormatAddress(unsigned int address);
// "a.b.c.d:port".
std::string FormatEndpoint(unsigned int address, unsigned short port);

}  // namespace asyncio
