/*
 * Drives the registry from a second process: the parent starts its own test binary again, sends it
 * one-line commands over one pipe and reads one-line answers from another. The constructor sets up
 * pipes, environment and child; in the child, ServeRegistryPeer serves commands through
 * RunRegistryCommand until quit or the end of input. Each command but quit gets one answer, in
 * order, so Send and Receive can be called apart to let both processes work at once. Finish ends
 * the exchange and collects the child.
 */
#include "support/registry_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "win32/registry.h"

extern char** environ;

namespace test_support {
namespace {

constexpr const char* kPeerSwitch = "ZUL_REGISTRY_PEER";
constexpr int kCommandFd = 3;
constexpr int kAnswerFd = 4;
constexpr int kAnswerWaitMs = 60000;

std::string Status(LSTATUS status) { return std::to_string(status); }

// Opens the key when it already exists; with no disposition asked for, callers cannot tell the two
// cases apart.
LSTATUS Create(const std::string& path, HKEY* key) {
  return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

LSTATUS SetNumber(const std::string& path, const std::string& name, DWORD number) {
  HKEY key = nullptr;
  LSTATUS status = Create(path, &key);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);
  return status;
}

// Answers "0 7" for a stored 7, or the bare error status, such as "2" when the key or value is not
// found.
std::string GetNumber(const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return Status(status);
  DWORD number = 0;
  DWORD size = sizeof(number);
  status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? "0 " + std::to_string(number) : Status(status);
}

// Values a and b give "0 a,b"; a key without values gives just "0".
std::string ValueNames(const std::string& path) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return Status(status);
  std::string names;
  char name[256];
  DWORD size = sizeof(name);
  for (DWORD i = 0; RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names += (i ? "," : " ") + std::string(name);
    // The call replaced size with the length of the name, so the full capacity is set again for
    // the next one.
    size = sizeof(name);
  }
  RegCloseKey(key);
  return "0" + names;
}

LSTATUS DeleteValue(const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) return status;
  status = RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
  return status;
}

// Flushes after each value and stops at the first error. Prefix v with count 3 writes v0=0, v1=1
// and v2=2.
LSTATUS Burst(const std::string& path, const std::string& prefix, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    LSTATUS status = SetNumber(path, prefix + std::to_string(i), i);
    if (status == ERROR_SUCCESS) status = RegFlushKey(HKEY_CURRENT_USER);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// A pipe may take only part of a line, so this goes on from done until the newline is out too.
bool WriteLine(int fd, std::string line) {
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next line from fd into *line, waiting at most waitMs (-1: no bound).
bool ReadLine(int fd, std::string* buffer, std::string* line, int waitMs) {
  // One deadline covers the whole line, so input arriving in pieces does not extend the wait. It
  // is not consulted when waitMs is negative.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const std::size_t end = buffer->find('\n');
    if (end != std::string::npos) {
      *line = buffer->substr(0, end);
      // Bytes after the newline stay for the next call, so a descriptor needs the same buffer each
      // time.
      buffer->erase(0, end + 1);
      return true;
    }
    int timeout = -1;
    if (waitMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(left.count());
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, timeout);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    // At the end of input an unfinished line is not delivered.
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

// Words are split at whitespace, so a path or name cannot contain any. The answer must stay on one
// line, since the caller reads up to the first newline.
std::string RunRegistryCommand(const std::string& command) {
  std::istringstream words(command);
  std::string verb, path, name;
  words >> verb;
  if (verb == "set") {
    DWORD number = 0;
    words >> path >> name >> number;
    return Status(SetNumber(path, name, number));
  }
  if (verb == "get") {
    words >> path >> name;
    return GetNumber(path, name);
  }
  if (verb == "values") {
    words >> path;
    return ValueNames(path);
  }
  if (verb == "delvalue") {
    words >> path >> name;
    return Status(DeleteValue(path, name));
  }
  if (verb == "delkey") {
    words >> path;
    return Status(RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()));
  }
  if (verb == "mkkey") {
    words >> path;
    HKEY key = nullptr;
    const LSTATUS status = Create(path, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return Status(status);
  }
  if (verb == "flush") return Status(RegFlushKey(HKEY_CURRENT_USER));
  if (verb == "hold") {
    zulplatform::registry::HoldBackgroundWritesForTests(true);
    return "0";
  }
  if (verb == "reload") {
    zulplatform::registry::ResetForTests();
    return "0";
  }
  if (verb == "burst") {
    DWORD count = 0;
    words >> path >> name >> count;
    return Status(Burst(path, name, count));
  }
  return "unknown command: " + command;
}

bool IsRegistryPeer() { return std::getenv(kPeerSwitch) != nullptr; }

void ServeRegistryPeer() {
  if (!IsRegistryPeer()) return;
  std::string buffer, command;
  // Also ends when the parent's write end closes, so a peer does not outlive a vanished parent
  // waiting for input.
  while (ReadLine(kCommandFd, &buffer, &command, -1) && command != "quit") {
    if (!WriteLine(kAnswerFd, RunRegistryCommand(command))) return;
  }
}

RegistryPeer::RegistryPeer(const std::string& folder, const std::string& servingTest) {
  int commands[2], answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return;
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return;
  }
  // The peer's ends, above the descriptors they become, so that neither is
  // overwritten by the other's dup2.
  const int peerCommands = fcntl(commands[0], F_DUPFD_CLOEXEC, kAnswerFd + 1);
  const int peerAnswers = fcntl(answers[1], F_DUPFD_CLOEXEC, kAnswerFd + 1);
  close(commands[0]);
  close(answers[1]);
  commands_ = commands[1];
  answers_ = answers[0];
  // Everything that allocates is done before fork: in the child of a threaded process, another
  // thread's heap lock could stay held forever.
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.push_back(*e);
  variables.push_back("ZUL_REGISTRY_DIR=" + folder);
  variables.push_back(std::string(kPeerSwitch) + "=1");
  std::vector<char*> envp;
  // These pointers lead into the strings of variables, which must not change or move until execve.
  for (std::string& v : variables) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + servingTest;
  char* argv[] = {&self[0], &filter[0], nullptr};
  if (peerCommands >= 0 && peerAnswers >= 0) pid_ = fork();
  if (pid_ == 0) {
    // dup2 leaves close-on-exec off on descriptors 3 and 4, so they survive execve while the pipe
    // ends opened above are closed by it.
    if (dup2(peerCommands, kCommandFd) < 0 || dup2(peerAnswers, kAnswerFd) < 0) _exit(126);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  // Without closing these copies the parent would hold the answer pipe open itself and would not
  // see its end when the peer dies.
  if (peerCommands >= 0) close(peerCommands);
  if (peerAnswers >= 0) close(peerAnswers);
  if (pid_ < 0) Finish();
}

RegistryPeer::~RegistryPeer() { Finish(); }

std::string RegistryPeer::Run(const std::string& command) {
  Send(command);
  return Receive();
}

void RegistryPeer::Send(const std::string& command) {
  if (commands_ >= 0) WriteLine(commands_, command);
}

// Bytes read beyond this answer wait in pending_ for the next call. A timeout, a closed pipe and a
// peer that was not started all give "no answer".
std::string RegistryPeer::Receive() {
  std::string answer;
  if (answers_ < 0 || !ReadLine(answers_, &pending_, &answer, kAnswerWaitMs)) return "no answer";
  return answer;
}

// True only when the peer exits by itself with code 0. May be called again: the descriptors and
// pid_ are reset, so a later call, such as the destructor's, does nothing and returns false.
bool RegistryPeer::Finish() {
  if (commands_ >= 0) {
    WriteLine(commands_, "quit");
    close(commands_);
    commands_ = -1;
  }
  if (answers_ >= 0) {
    close(answers_);
    answers_ = -1;
  }
  if (pid_ <= 0) return false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t ended = 0;
  // Polls every 5 ms, as waitpid has no timeout of its own; 0 means the peer is still running.
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (ended == 0) {
    kill(pid_, SIGKILL);
    // The result is not put in ended, which stays 0, so a peer that had to be killed counts as a
    // failure below.
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace test_support
