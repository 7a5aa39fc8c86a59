/*
 * Tells a packet's version from the two bytes that open it. The value is read before the length is
 * checked, so a piece that is too short fails in ReadU16 and a longer one fails right after.
 */
#include "magic.h"

#include "asyncio/big_endian.h"
#include "asyncio/packet_dump.h"
#include "asyncio/trace_rate_limit.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "zulframework/service/packets.h"
#include "zulframework/service/protocol_exceptions.h"

namespace zulframework {
namespace service {

omu::uint32 ReadMagic(const asyncio::ByteRange& range, const char* mismatchText, const char* file,
                      int line) {
  const unsigned char* position = range.data;
  // The bytes 0x5A 0x55 give 0x5A55, which is Plain.
  const omu::uint16 magic = asyncio::ReadU16(position, range.data + range.size);
  if (range.size > kMagicSize) {
    throw details::ConcreteProtocolException<0>("Unexpected version size", file, line);
  }
  switch (magic) {
    case kMagicPlain:
      return ExternalRequestPacket::Plain;
    case kMagicEncrypted:
      return ExternalRequestPacket::Encrypted;
    case kMagicPing:
      return ExternalRequestPacket::Ping;
  }
  // Only the trace is limited; the exception below is thrown for each unknown magic.
  static asyncio::TraceRateLimit limit("Unexpected version", 500);
  if (limit.Admit()) OMU_PROCESS_TRACE(500) << "Unexpected version " << asyncio::detail::PacketDump{range};
  throw details::ConcreteProtocolException<0>(mismatchText, file, line);
}

}  // namespace service
}  // namespace zulframework
