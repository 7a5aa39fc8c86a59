// Client side of the request/response packet format, for the example client, the
// load client and the end-to-end tests. Independent of the library's own parser,
// so the tests check the wire bytes rather than the library against itself.
//
// Request: magic ("ZU" plain, "ZV" encrypted payload), packet id u32, service-id
// length u8, service id, payload size u32, payload; a ping is "PI" alone.
// Response: magic, then (not for a ping) packet id u32, error flag u8, and either
// the error code u32 or the payload size u32 followed by the payload. Numbers are
// big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zulclient {

enum Version : unsigned { kPlain = 0, kPing = 1, kEncrypted = 2 };

inline void AppendU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

inline std::uint32_t ReadU32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

inline std::string PingPacket() { return "PI"; }

// REQUIRES: 1 <= serviceId.size() <= 255 and a non-empty payload (the server
// refuses anything else and closes the connection).
inline std::string RequestPacket(bool encrypted, std::uint32_t packetId,
                                 const std::string& serviceId, const std::string& payload) {
  std::string out(encrypted ? "ZV" : "ZU");
  AppendU32(out, packetId);
  out.push_back(static_cast<char>(serviceId.size()));
  out += serviceId;
  AppendU32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

struct Response {
  unsigned version = kPlain;
  std::uint32_t packetId = 0;
  std::uint32_t errorCode = 0;
  std::string payload;
};

// Parses one response from the front of [data, data + size). Returns the bytes it
// took (> 0), 0 when more bytes are needed, -1 when the bytes are no response.
inline long ParseResponse(const unsigned char* data, std::size_t size, Response& out) {
  if (size < 2) return 0;
  if (data[0] == 'P' && data[1] == 'I') {
    out = Response{};
    out.version = kPing;
    return 2;
  }
  if (data[0] != 'Z' || (data[1] != 'U' && data[1] != 'V')) return -1;
  if (size < 11) return 0;
  Response r;
  r.version = data[1] == 'U' ? kPlain : kEncrypted;
  r.packetId = ReadU32(data + 2);
  const unsigned flag = data[6];
  const std::uint32_t word = ReadU32(data + 7);
  if (flag == 1) {
    r.errorCode = word;
    out = std::move(r);
    return 11;
  }
  if (flag != 0) return -1;
  if (size - 11 < word) return 0;
  r.payload.assign(reinterpret_cast<const char*>(data + 11), word);
  out = std::move(r);
  return static_cast<long>(11 + word);
}

inline const char* VersionName(unsigned version) {
  switch (version) {
    case kPlain: return "plain";
    case kPing: return "ping";
    case kEncrypted: return "encrypted";
    default: return "unknown";
  }
}

}  // namespace zulclient
