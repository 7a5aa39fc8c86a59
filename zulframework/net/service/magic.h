// The magics of the client protocol, compared as big-endian 16-bit values, and
// the first step that both packet parsers share: reading a packet's magic.
#pragma once

#include "asyncio/byte_range.h"
#include "omu/types.h"

namespace zulframework {
namespace service {

constexpr omu::uint16 kMagicPlain = 0x5A55;      // "ZU"
constexpr omu::uint16 kMagicPing = 0x5049;       // "PI"
constexpr omu::uint16 kMagicEncrypted = 0x5A56;  // "ZV"

constexpr omu::uint32 kMagicSize = 2;

// The packet version (ExternalRequestPacket::Plain, Ping or Encrypted) of the
// magic that makes up range, the first piece of a packet. A piece longer than
// the magic throws ConcreteProtocolException<0> "Unexpected version size"; an
// unknown magic is traced at level 500 ("Unexpected version " and the bytes)
// and throws ConcreteProtocolException<0> with mismatchText. Both exceptions
// name file and line, the parser's own statement (see ZUL_READ_MAGIC).
// REQUIRES: range holds at least kMagicSize bytes, or ReadU16's error is thrown.
omu::uint32 ReadMagic(const asyncio::ByteRange& range, const char* mismatchText, const char* file,
                      int line);

}  // namespace service
}  // namespace zulframework

#define ZUL_READ_MAGIC(range, mismatchText) \
  ::zulframework::service::ReadMagic((range), (mismatchText), __FILE__, __LINE__)
