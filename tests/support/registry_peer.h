// test_support::RegistryPeer: a second process on the same registry folder,
// driven one command at a time, so that a test can interleave the registry
// calls of two processes in a known order (or run them at the same time).
//
// The peer is the test binary started again with a filter that selects one
// test of its own; that test calls ServeRegistryPeer, which is a no-op in any
// other process. Peer and test speak through two pipes (the peer's
// descriptors 3 and 4), so gtest's own output does not get in the way.
//
// RunRegistryCommand runs one command line on HKEY_CURRENT_USER, in the
// process that calls it; the peer answers each command with its result. Names
// hold no spaces; a status is the Win32 number of the call.
//   set <path> <name> <number>  creates path, sets a REG_DWORD  -> status
//   get <path> <name>           -> status, then " <number>" when found
//   values <path>               -> status, then " <name>,<name>..." in
//                               enumeration order when the key exists
//   delvalue <path> <name>      -> status
//   delkey <path>               -> status
//   mkkey <path>                creates path -> status
//   flush                       RegFlushKey -> status
//   reload                      forgets the loaded trees -> 0
//   hold                        changes are written only by flushes from now
//                               on (no background writes) -> 0
//   burst <path> <prefix> <n>   sets <prefix>0 .. <prefix>n-1 to their index
//                               and flushes after each -> 0 or the first failure
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

std::string RunRegistryCommand(const std::string& command);

// Whether this process was started as a peer.
bool IsRegistryPeer();
// In the peer's test: serves commands until the test side goes. Does nothing
// in a process that is no peer.
void ServeRegistryPeer();

class RegistryPeer {
 public:
  // Starts the peer with its hives in folder; servingTest ("Suite.Name") is
  // the test that calls ServeRegistryPeer.
  RegistryPeer(const std::string& folder, const std::string& servingTest);
  // Ends the peer (it flushes at exit) and waits for it.
  ~RegistryPeer();
  RegistryPeer(const RegistryPeer&) = delete;
  RegistryPeer& operator=(const RegistryPeer&) = delete;

  // Send, then Receive.
  std::string Run(const std::string& command);
  void Send(const std::string& command);
  // The next answer; "no answer" when the peer ended or gave none within a
  // generous bound.
  std::string Receive();
  // Ends the peer and waits for it; true when it exited normally with 0.
  bool Finish();

 private:
  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
  std::string pending_;
};

}  // namespace test_support
