// zulclient: sends one ping or one request to a zulproxy server and prints what
// came back.
//
//   zulclient [--udp] [--timeout MS] [--id N] HOST PORT ping
//   zulclient [--udp] [--timeout MS] [--id N] [--encrypted] HOST PORT request SERVICE PAYLOAD
//
// HOST is an IPv4 address or a name (localhost). Options may stand anywhere;
// "--" ends them. --help describes every option.
//
// Exit status: 0 with a response, 1 when the connection closed or the wait timed
// out (or the answer was no response), 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "client/socket.h"

namespace {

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
  unsigned short port = 0;
  std::vector<std::string> words;
};

// -1 to go on, else the exit status (0 after --help, 2 for a bad command line).
int ParseOptions(int argc, char** argv, Options& o) {
  cli::CommandLine line("zulclient",
                        "zulclient [--udp] [--timeout MS] [--id N] HOST PORT ping\n"
                        "zulclient [--udp] [--timeout MS] [--id N] [--encrypted] HOST PORT request SERVICE PAYLOAD",
                        "Sends one ping or one request to a zulproxy server and prints what came back:\n"
                        "\"pong\", or one \"response\" line with the version, the packet id and the payload\n"
                        "or the error code.");
  line.Arguments("  HOST     the server's IPv4 address or name (localhost)\n"
                 "  PORT     its TCP port, or its UDP port with --udp (1-65535)\n"
                 "  ping     send a ping\n"
                 "  request SERVICE PAYLOAD\n"
                 "           send a request for SERVICE (1-255 bytes) with a non-empty PAYLOAD",
                 &o.words);
  line.Flag("--udp", "send over UDP instead of TCP", &o.udp);
  line.Number("--timeout", "MS", "wait at most MS milliseconds for the answer (default 5000)", 1, 3600000,
              &o.timeoutMs);
  line.Number("--id", "N", "the request's packet id (default 1)", 0, 4294967295ll, &o.id);
  line.Flag("--encrypted", "mark the request's payload as encrypted (relayed unopened)", &o.encrypted);
  line.Epilogue("Exit status: 0 with a response, 1 when the connection closed or the wait timed out,\n"
                "2 for a bad command line.");
  const int exit = line.Parse(argc, argv);
  if (exit >= 0) return exit;
  const auto& w = o.words;
  if (w.size() < 3) return line.Fail("HOST, PORT and ping or request are needed");
  long long port = 0;
  const std::string problem = cli::CommandLine::CheckNumber(w[1].c_str(), 1, 65535, &port);
  if (!problem.empty()) return line.Fail("PORT: " + problem);
  o.port = static_cast<unsigned short>(port);
  if (w[2] == "ping") {
    if (w.size() != 3) return line.Fail("ping takes no more arguments");
    if (o.encrypted) return line.Fail("--encrypted applies to a request only");
    return -1;
  }
  if (w[2] != "request") return line.Fail("'" + w[2] + "' is neither ping nor request");
  if (w.size() != 5) return line.Fail("request needs SERVICE and PAYLOAD");
  if (w[3].empty() || w[3].size() > 255) return line.Fail("SERVICE must have 1 to 255 bytes");
  if (w[4].empty()) return line.Fail("PAYLOAD must not be empty");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int exit = ParseOptions(argc, argv, o); exit >= 0) return exit;
  const unsigned short port = o.port;
  const std::string packet =
      o.words[2] == "ping"
          ? zulclient::PingPacket()
          : zulclient::RequestPacket(o.encrypted, static_cast<std::uint32_t>(o.id), o.words[3],
                                     o.words[4]);
  const auto deadline = zulclient::Clock::now() + std::chrono::milliseconds(o.timeoutMs);
  try {
    zulclient::Response response;
    zulclient::ReadStatus status;
    if (o.udp) {
      zulclient::Socket s = zulclient::OpenUdp();
      const sockaddr_in to = zulclient::MakeAddress(o.words[0], port);
      if (!zulclient::SendDatagram(s.fd(), to, packet)) {
        std::fprintf(stderr, "zulclient: send failed\n");
        return 1;
      }
      status = zulclient::ReadUdpResponse(s.fd(), response, deadline);
    } else {
      zulclient::Socket s =
          zulclient::ConnectTcp(o.words[0], port, o.timeoutMs);
      std::string pending;
      status = zulclient::SendAll(s.fd(), packet, deadline)
                   ? zulclient::ReadTcpResponse(s.fd(), pending, response, deadline)
                   : zulclient::ReadStatus::kClosed;
    }
    if (status != zulclient::ReadStatus::kOk) {
      std::fprintf(stderr, "zulclient: %s\n", zulclient::ReadStatusText(status));
      return 1;
    }
    Print(response);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zulclient: %s\n", e.what());
    return 1;
  }
}
