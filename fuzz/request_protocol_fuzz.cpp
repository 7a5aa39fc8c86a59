// Feeds arbitrary bytes to the request parser the way the receivers do: piece
// by piece, exactly the size it asks for (or, when the first byte says so, a
// size taken from the input, to check that misfit pieces are refused cleanly).
// Each piece is copied into a buffer of its own size, so any read past a piece
// is caught by the address sanitizer. Only protocol exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "discarding_tracer.h"
#include "zulframework/service/request_protocol.h"

using zulframework::service::ExternalRequestProtocol;

// A refused piece restarts with a fresh parser, as a receiver would on its
// next connection or datagram; a few restarts per input are enough.
constexpr int kMaxRefusals = 8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::InstallDiscardingTracer();
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* input = data + 1;
  const std::size_t inputSize = size - 1;
  const bool misfitPieces = (mode & 0x2) != 0;

  const std::uint32_t maximum =
      (mode & 0x1) ? ExternalRequestProtocol::kUdpMaxPieceSize : ExternalRequestProtocol::kTcpMaxPieceSize;
  auto parser = std::make_unique<ExternalRequestProtocol>(maximum);
  std::size_t offset = 0;
  int refusals = 0;
  std::uint32_t next = parser->Parse(asyncio::ByteRange{});
  while (offset < inputSize) {
    std::size_t piece = next;
    if (misfitPieces) piece = 1 + input[offset++] % 16;
    if (offset + piece > inputSize) break;
    std::vector<unsigned char> bytes(input + offset, input + offset + piece);
    offset += piece;
    try {
      next = parser->Parse(asyncio::ByteRange{bytes.data(), bytes.size()});
    } catch (const asyncio::ProtocolException&) {
      if (++refusals == kMaxRefusals) break;
      parser = std::make_unique<ExternalRequestProtocol>(maximum);
      next = parser->Parse(asyncio::ByteRange{});
      continue;
    }
    if (next == 0) {
      const auto& packet = parser->GetPacket();
      if (packet.version > 2) std::abort();
      if (packet.version != 1) {
        if (packet.serviceId.size() == 0 || packet.dataSize != bytes.size() || packet.data != bytes.data()) std::abort();
      }
      next = parser->Parse(asyncio::ByteRange{});
      if (next != 2) std::abort();
    } else if (next > parser->GetMaxPieceSize()) {
      std::abort();
    }
  }
  return 0;
}
