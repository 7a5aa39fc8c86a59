// Unloading the shared library with a server still existing: its clean-ups
// delete the server (whose last trace still reaches the host's tracer) and then
// release the tracer. Runs in a child process that loads libqvzulsrv.so with
// dlopen, creates a server on a free port and unloads the library again; the
// child reports over a pipe, the parent reads with a deadline and kills a child
// that hangs.
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "client/socket.h"
#include "qvzulsrv/qvzulsrv.h"
#include "support/patience.h"
#include "zulserver/support/child_process.h"
#include "zulserver/support/recording_host.h"

namespace {

// Writes every message as one line "<level> <text>" to a file descriptor, and
// "late call" for any call after the library said it was unloaded.
class PipeTracer : public QVZULSRV::Tracer {
 public:
  explicit PipeTracer(int fd) : m_fd(fd) {}

  int GetMessageBuffer(int level, char** buffer, std::size_t size) override {
    if (m_unloaded) Line("late call");
    char* block = static_cast<char*>(std::realloc(*buffer ? *buffer - kHeader : nullptr, kHeader + size + 1));
    if (block == nullptr) return 1;
    if (*buffer == nullptr) std::memcpy(block, &level, sizeof level);
    *buffer = block + kHeader;
    return 0;
  }

  int CommitMessage(char* buffer, std::size_t length) override {
    if (m_unloaded) Line("late call");
    if (length == static_cast<std::size_t>(-1)) length = std::strlen(buffer);
    int level = 0;
    std::memcpy(&level, buffer - kHeader, sizeof level);
    Line(std::to_string(level) + " " + std::string(buffer, length));
    std::free(buffer - kHeader);
    return 0;
  }

  void Line(const std::string& text) {
    const std::string line = text + "\n";
    if (::write(m_fd, line.data(), line.size()) < 0) std::abort();
  }
  void SetUnloaded() { m_unloaded = true; }

 private:
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  const int m_fd;
  bool m_unloaded = false;
};

template <class F>
F Export(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

bool CanConnect(unsigned short port) {
  zulclient::Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = zulclient::MakeAddress("127.0.0.1", port);
  return ::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The child's work; reports on fd and ends the process.
[[noreturn]] void UnloadWithServer(const std::string& path, int fd) {
  PipeTracer tracer(fd);
  zultest::RecordingHost host;
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    tracer.Line(std::string("no library: ") + ::dlerror());
    ::_exit(2);
  }
  auto setTracer = Export<void (*)(QVZULSRV::Tracer*)>(library, "_ZN8QVZULSRV9SetTracerEPNS_6TracerE");
  auto create = Export<void (*)(int, int, QVZULSRV::Callback*)>(library, "_ZN8QVZULSRV15CreateZulServerEiiPNS_8CallbackE");
  if (setTracer == nullptr || create == nullptr) {
    tracer.Line("no exports");
    ::_exit(2);
  }
  setTracer(&tracer);
  const unsigned short port = zulclient::FreePort(SOCK_STREAM);
  try {
    create(port, 0, &host);
  } catch (const std::exception& e) {
    tracer.Line(std::string("create failed: ") + e.what());
    ::_exit(2);
  }
  tracer.Line(CanConnect(port) ? "listening" : "not listening");
  ::dlclose(library);
  tracer.SetUnloaded();
  tracer.Line(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr ? "unloaded" : "still loaded");
  tracer.Line(CanConnect(port) ? "still listening" : "port closed");
  ::_exit(0);
}

TEST(LibraryUnload, DeletesTheServerThenReleasesTheTracer) {
  const std::string path = zultest::ProgramPath("../lib/libqvzulsrv.so");
  ASSERT_EQ(::access(path.c_str(), R_OK), 0) << path;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    UnloadWithServer(path, out[1]);
  }
  ::close(out[1]);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "child hangs; output so far:\n" << output;
      break;
    }
    char chunk[4096];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  // The server's destruction, traced to the end, before the library is gone;
  // nothing reaches the host's tracer after that.
  const char* const expected[] = {"800 CreateZulServer: finished", "listening", "800 ZulServer was destroyed",
                                  "unloaded", "port closed"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = output.find(std::string(line) + "\n", at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << output;
    if (found != std::string::npos) at = found;
  }
  const std::size_t destroyed = output.find("800 ZulServer was destroyed\n");
  ASSERT_NE(destroyed, std::string::npos);
  EXPECT_EQ(output.substr(destroyed + std::strlen("800 ZulServer was destroyed\n")), "unloaded\nport closed\n")
      << output;
  EXPECT_EQ(output.find("late call"), std::string::npos) << output;
}

}  // namespace
