// Byte-string helpers for protocol tests: packets are written as std::string of
// raw bytes ("ZU" + Be32(7) + ...).
#pragma once

#include <cstdint>
#include <exception>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "asyncio/byte_range.h"

namespace net_test {

inline std::string Be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

inline std::string Byte(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

inline asyncio::ByteRange Range(const std::string& bytes) {
  return asyncio::ByteRange{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// A whole request packet.
inline std::string Request(const std::string& magic, std::uint32_t packetId, const std::string& serviceId,
                           const std::string& payload) {
  return magic + Be32(packetId) + Byte(static_cast<std::uint8_t>(serviceId.size())) + serviceId +
         Be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// A protocol exception's text without its " at file.cpp:line" suffix; fails
// the test when the suffix is missing.
inline std::string MessageOf(const std::exception& e) {
  const std::string text = e.what();
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(" at [a-z_]+\\.cpp:[0-9]+$"))) {
    ADD_FAILURE() << "no source location in: " << text;
    return text;
  }
  return text.substr(0, static_cast<std::size_t>(match.position(0)));
}

}  // namespace net_test
