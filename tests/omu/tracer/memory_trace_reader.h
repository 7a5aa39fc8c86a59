// What a dump reader does with a memory trace block: scan a copy of memory
// for the marker followed by the magic, check the header around it, and give
// the channel address and the trace text (up to the trailer) of each block
// found. Written from the block's layout alone, not from the channel's code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tracer_test {

struct FoundMemoryTrace {
  std::size_t offset;     // of the header in the scanned bytes
  std::uint64_t address;  // the channel address in the header
  std::string text;       // the lines, oldest first, without the trailer
  bool trailerFound;
};

inline std::vector<FoundMemoryTrace> FindMemoryTraces(const std::vector<unsigned char>& memory) {
  static const char kMarker[] = "This is memory trace (omu::trace::MemoryChannel)";
  static const unsigned char kMagic[] = {0xd3, 0xe2, 0x97, 0xfc};
  static const char kTrailer[] = "End of trace";
  constexpr std::size_t kMarkerSize = sizeof(kMarker) - 1;
  std::vector<FoundMemoryTrace> found;
  if (memory.size() < 64) return found;
  for (std::size_t at = 8; at + kMarkerSize + 8 <= memory.size(); ++at) {
    if (std::memcmp(&memory[at], kMarker, kMarkerSize) != 0) continue;
    const std::size_t header = at - 8;
    const bool zeros = memory[header + 56] == 0 && memory[header + 57] == 0 && memory[header + 58] == 0 &&
                       memory[header + 59] == 0;
    if (!zeros || std::memcmp(&memory[header + 60], kMagic, sizeof(kMagic)) != 0) continue;
    FoundMemoryTrace block{header, 0, {}, false};
    for (int i = 7; i >= 0; --i) block.address = (block.address << 8) | memory[header + i];
    // The text ends at the trailer; lines never hold its zero byte.
    const std::size_t data = header + 64;
    std::size_t end = data;
    while (end < memory.size() && memory[end] != 0) ++end;
    std::string area(reinterpret_cast<const char*>(&memory[data]), end - data);
    const std::size_t trailer = area.rfind(kTrailer);
    block.trailerFound = trailer != std::string::npos && trailer + sizeof(kTrailer) - 1 == area.size();
    block.text = block.trailerFound ? area.substr(0, trailer) : area;
    found.push_back(block);
  }
  return found;
}

// The text split into its CR LF ended lines.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace tracer_test
