// Time-outs of the network layer: durations in microseconds held in 64 bits.
#pragma once

#include <cstdint>

namespace asyncio {

using Timeout = std::uint64_t;

// All bits set: wait without a time limit.
constexpr Timeout kNoTimeout = ~Timeout(0);

// The packet time-out of a TCP connection unless its owner chooses another.
constexpr Timeout kDefaultPacketTimeout = 30 * 1000 * 1000;

}  // namespace asyncio
