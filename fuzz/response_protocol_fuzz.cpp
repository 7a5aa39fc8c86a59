// Feeds arbitrary bytes to the response parser piece by piece, exactly the size
// it asks for, each piece in a buffer of its own size. Every complete response
// is written again by the response writer and parsed back, which must give the
// same packet. Only protocol exceptions may come out of the parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "discarding_tracer.h"
#include "zulframework/service/response_protocol.h"

using zulframework::service::ExternalResponsePacket;
using zulframework::service::ExternalResponseProtocol;

namespace {

// Parses a whole response held in wire; aborts unless it gives expected.
void CheckRoundTrip(const std::vector<unsigned char>& wire, const ExternalResponsePacket& expected) {
  ExternalResponseProtocol parser;
  std::size_t offset = 0;
  for (std::uint32_t next = parser.Parse(asyncio::ByteRange{}); next != 0;) {
    if (offset + next > wire.size()) std::abort();
    const std::uint32_t piece = next;
    next = parser.Parse(asyncio::ByteRange{wire.data() + offset, piece});
    offset += piece;
  }
  if (offset != wire.size()) std::abort();
  const ExternalResponsePacket& packet = parser.GetPacket();
  if (packet.version != expected.version) std::abort();
  if (packet.version == 1) return;
  if (packet.packetId != expected.packetId || packet.errorCode != expected.errorCode ||
      packet.dataSize != expected.dataSize) {
    std::abort();
  }
  if (packet.dataSize && std::memcmp(packet.data, expected.data, packet.dataSize) != 0) std::abort();
}

}  // namespace

// A refused piece restarts with a fresh parser, as a receiver would on its
// next connection or datagram; a few restarts per input are enough.
constexpr int kMaxRefusals = 8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallDiscardingTracer();
  auto parser = std::make_unique<ExternalResponseProtocol>();
  std::size_t offset = 0;
  int refusals = 0;
  std::uint32_t next = parser->Parse(asyncio::ByteRange{});
  while (offset + next <= size) {
    std::vector<unsigned char> bytes(data + offset, data + offset + next);
    offset += next;
    try {
      next = parser->Parse(asyncio::ByteRange{bytes.data(), bytes.size()});
    } catch (const asyncio::ProtocolException&) {
      if (++refusals == kMaxRefusals) break;
      parser = std::make_unique<ExternalResponseProtocol>();
      next = parser->Parse(asyncio::ByteRange{});
      continue;
    }
    if (next != 0) continue;
    const ExternalResponsePacket packet = parser->GetPacket();
    std::vector<unsigned char> wire;
    ExternalResponseProtocol::WriteResponse(packet, wire);
    CheckRoundTrip(wire, packet);
    next = parser->Parse(asyncio::ByteRange{});
  }
  return 0;
}
