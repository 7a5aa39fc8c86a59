// The magics of the client protocol, compared as big-endian 16-bit values.
#pragma once

#include "omu/types.h"

namespace zulframework {
namespace service {

constexpr omu::uint16 kMagicPlain = 0x5A55;      // "ZU"
constexpr omu::uint16 kMagicPing = 0x5049;       // "PI"
constexpr omu::uint16 kMagicEncrypted = 0x5A56;  // "ZV"

}  // namespace service
}  // namespace zulframework
