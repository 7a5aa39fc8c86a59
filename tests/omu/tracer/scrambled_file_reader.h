// Reads back a trace file written through a byte key: the running key starts
// at its first byte at the start of the file and runs on over every byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tracer_test {

inline std::string Unscramble(const std::string& bytes, const std::vector<std::uint8_t>& key) {
  if (key.empty()) return bytes;
  std::string plain = bytes;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<char>(static_cast<std::uint8_t>(plain[i]) ^ key[i % key.size()]);
  }
  return plain;
}

}  // namespace tracer_test
