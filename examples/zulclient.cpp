// zulclient: sends one ping or one request to a zulproxy server and prints what
// came back.
//
//   zulclient [--udp] [--timeout MS] [--id N] HOST PORT ping
//   zulclient [--udp] [--timeout MS] [--id N] HOST PORT request SERVICE PAYLOAD [--encrypted]
//
// Exit status: 0 with a response, 1 when the connection closed or the wait timed
// out (or the answer was no response), 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/socket.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zulclient [--udp] [--timeout MS] [--id N] HOST PORT ping\n"
               "       zulclient [--udp] [--timeout MS] [--id N] HOST PORT request SERVICE PAYLOAD "
               "[--encrypted]\n");
  return 2;
}

// Escapes quotes and backslashes as well as unprintable bytes, so the quoted payload that Print
// writes stays on one line and ends at its own closing quote. The bytes a, quote, newline come out
// as a\x22\x0a.
std::string Printable(const std::string& bytes) {
  std::string out;
  // Unsigned, so that byte 0x80 prints as \x80; a negative char would widen to an int with leading
  // f digits.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// A pong carries no id, so the version is tested first. ParseResponse sets errorCode only for
// replies flagged as errors, and those leave the payload empty.
void Print(const zulclient::Response& r) {
  if (r.version == zulclient::kPing) {
    std::printf("pong\n");
  } else if (r.errorCode != 0) {
    std::printf("response version=%s id=%u error=%u\n", zulclient::VersionName(r.version),
                r.packetId, r.errorCode);
  } else {
    std::printf("response version=%s id=%u payload(%zu)=\"%s\"\n",
                zulclient::VersionName(r.version), r.packetId, r.payload.size(),
                Printable(r.payload).c_str());
  }
}

struct Options {
  bool udp = false;
  bool encrypted = false;
  int timeoutMs = 5000;
  unsigned long id = 1;
  std::vector<std::string> words;
};

// Options may stand before, between or after the positional words, which keep their order. An
// unknown option, or a --timeout or --id with no value after it, is kept as a word: "HOST PORT
// ping --id" gives four words and is refused.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--udp") {
      o.udp = true;
    } else if (a == "--encrypted") {
      o.encrypted = true;
    } else if ((a == "--timeout" || a == "--id") && i + 1 < argc) {
      const unsigned long v = std::strtoul(argv[++i], nullptr, 10);
      if (a == "--timeout") o.timeoutMs = static_cast<int>(v);
      else o.id = v;
    } else {
      o.words.push_back(a);
    }
  }
  if (o.words.size() == 3) return o.words[2] == "ping" && !o.encrypted;
  // RequestPacket checks nothing itself, so its limits are enforced here. The service id length
  // travels in one byte, where 256 would be written as 0.
  return o.words.size() == 5 && o.words[2] == "request" && !o.words[3].empty() &&
         o.words[3].size() < 256 && !o.words[4].empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  const unsigned long port = std::strtoul(o.words[1].c_str(), nullptr, 10);
  // strtoul yields 0 for text that does not start with a number, so that is refused too. The upper
  // bound keeps the later cast from wrapping: 65537 would become port 1.
  if (port == 0 || port > 65535) return Usage();
  const std::string packet =
      o.words[2] == "ping"
          ? zulclient::PingPacket()
          : zulclient::RequestPacket(o.encrypted, static_cast<std::uint32_t>(o.id), o.words[3],
                                     o.words[4]);
  // Taken before connecting, so a TCP connect that uses 3 s of a 5 s limit leaves 2 s for sending
  // and reading.
  const auto deadline = zulclient::Clock::now() + std::chrono::milliseconds(o.timeoutMs);
  try {
    zulclient::Response response;
    zulclient::ReadStatus status;
    if (o.udp) {
      zulclient::Socket s = zulclient::OpenUdp();
      const sockaddr_in to = zulclient::MakeAddress(o.words[0], static_cast<unsigned short>(port));
      if (!zulclient::SendDatagram(s.fd(), to, packet)) {
        std::fprintf(stderr, "zulclient: send failed\n");
        return 1;
      }
      status = zulclient::ReadUdpResponse(s.fd(), response, deadline);
    } else {
      zulclient::Socket s =
          zulclient::ConnectTcp(o.words[0], static_cast<unsigned short>(port), o.timeoutMs);
      std::string pending;
      status = zulclient::SendAll(s.fd(), packet, deadline)
                   ? zulclient::ReadTcpResponse(s.fd(), pending, response, deadline)
                   : zulclient::ReadStatus::kClosed;
    }
    if (status != zulclient::ReadStatus::kOk) {
      std::fprintf(stderr, "zulclient: %s\n", zulclient::ReadStatusText(status));
      return 1;
    }
    // An error reply from the server is still a response, so it is printed and exits with 0.
    Print(response);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zulclient: %s\n", e.what());
    return 1;
  }
}
