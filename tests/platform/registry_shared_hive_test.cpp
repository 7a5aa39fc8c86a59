// Two processes on one registry folder: this test process and a peer that
// runs the registry calls it is sent, in turn or at the same time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/registry_diagnostics.h"
#include "support/registry_peer.h"
#include "support/registry_sandbox.h"
#include "win32/registry.h"

namespace {

using test_support::RunRegistryCommand;

// Handed to each RegistryPeer as the test in which the peer serves. It must match the suite and
// test name below, or the peer has nothing to run.
constexpr const char* kServingTest = "RegistrySharedHivePeer.ServesCommands";

TEST(RegistrySharedHivePeer, ServesCommands) {
  // In an ordinary run of the whole program this test is skipped, since nobody would send it
  // commands.
  if (!test_support::IsRegistryPeer()) GTEST_SKIP() << "runs only as the peer of the shared hive tests";
  test_support::ServeRegistryPeer();
}

// One step of a scenario: 'A' is this process, 'B' the peer.
struct Step {
  char process;
  // One line: a verb, a key path, and what the verb needs, as in "set Software\\Shared v 1". Both
  // processes understand the same commands.
  const char* command;
  // The status as a number, then the data if there is some: "0 1" is success with the value 1, "0
  // b,c,a,d" the value names in order.
  const char* answer;
};

struct Scenario {
  const char* what;
  // Run in this order, with each answer compared before the next step starts.
  std::vector<Step> steps;
  // A part of a diagnostic this process reports, when one is expected.
  const char* diagnostic;
};

// "2" is ERROR_FILE_NOT_FOUND: no such key or value.
const Scenario kScenarios[] = {
    {"values of different keys flushed in turn are all kept",
     {{'A', "set Software\\Shared\\A a 1", "0"},
      {'B', "set Software\\Shared\\B b 2", "0"},
      {'A', "flush", "0"},
      {'B', "flush", "0"},
      {'B', "get Software\\Shared\\A a", "0 1"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared\\B b", "0 2"},
      {'A', "reload", "0"},
      {'A', "get Software\\Shared\\A a", "0 1"},
      {'A', "get Software\\Shared\\B b", "0 2"}},
     nullptr},
    {"values of one key flushed in turn are all kept",
     {{'A', "get Software\\Shared v", "2"},
      {'B', "get Software\\Shared v", "2"},
      {'A', "set Software\\Shared a 1", "0"},
      {'A', "flush", "0"},
      {'B', "set Software\\Shared b 2", "0"},
      {'B', "flush", "0"},
      {'A', "set Software\\Shared c 3", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared b", "0 2"},
      {'B', "flush", "0"},
      {'B', "get Software\\Shared a", "0 1"},
      {'B', "get Software\\Shared c", "0 3"}},
     nullptr},
    {"values keep the order in which they were first set",
     {{'A', "set Software\\Shared a 1", "0"},
      {'A', "set Software\\Shared b 1", "0"},
      {'A', "flush", "0"},
      {'B', "set Software\\Shared c 1", "0"},
      {'B', "delvalue Software\\Shared a", "0"},
      {'B', "set Software\\Shared a 2", "0"},
      {'B', "flush", "0"},
      {'A', "set Software\\Shared d 1", "0"},
      {'A', "set Software\\Shared b 2", "0"},
      {'A', "flush", "0"},
      {'A', "values Software\\Shared", "0 b,c,a,d"},
      {'B', "flush", "0"},
      {'B', "values Software\\Shared", "0 b,c,a,d"}},
     nullptr},
    {"the last flush of a value wins",
     {{'A', "set Software\\Shared v 1", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared v", "0 1"},
      {'B', "set Software\\Shared v 3", "0"},
      {'A', "set Software\\Shared v 2", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared v", "0 2"},
      {'B', "reload", "0"},
      {'B', "get Software\\Shared v", "0 2"}},
     nullptr},
    {"setting a value back to what was loaded wins over an earlier flush",
     {{'A', "set Software\\Shared v 0", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared v", "0 0"},
      {'A', "set Software\\Shared v 5", "0"},
      {'A', "flush", "0"},
      {'B', "set Software\\Shared v 0", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared v", "0 0"}},
     nullptr},
    {"a flush without changes brings in what the other process flushed",
     {{'A', "get Software\\Shared v", "2"},
      {'B', "set Software\\Shared v 7", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared v", "0 7"}},
     nullptr},
    {"a deleted value goes even when the other process changed it earlier",
     {{'A', "set Software\\Shared v 1", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared v", "0 1"},
      {'A', "set Software\\Shared v 2", "0"},
      {'A', "flush", "0"},
      {'B', "delvalue Software\\Shared v", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared v", "2"}},
     nullptr},
    {"a value set again after the other process deleted it is kept",
     {{'A', "set Software\\Shared v 1", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared v", "0 1"},
      {'A', "delvalue Software\\Shared v", "0"},
      {'A', "flush", "0"},
      {'B', "set Software\\Shared v 3", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared v", "0 3"}},
     nullptr},
    {"a deleted key goes with the values the other process set in it earlier",
     {{'A', "set Software\\Shared\\K x 1", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared\\K x", "0 1"},
      {'A', "set Software\\Shared\\K y 2", "0"},
      {'A', "flush", "0"},
      {'B', "delkey Software\\Shared\\K", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared\\K y", "2"},
      {'A', "get Software\\Shared\\K x", "2"}},
     nullptr},
    {"a value set under a key the other process deleted earlier brings the key back with that value only",
     {{'A', "set Software\\Shared\\K x 1", "0"},
      {'A', "set Software\\Shared\\K y 2", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared\\K x", "0 1"},
      {'A', "delkey Software\\Shared\\K", "0"},
      {'A', "flush", "0"},
      {'B', "set Software\\Shared\\K z 3", "0"},
      {'B', "flush", "0"},
      {'B', "get Software\\Shared\\K x", "2"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared\\K z", "0 3"},
      {'A', "get Software\\Shared\\K x", "2"},
      {'A', "get Software\\Shared\\K y", "2"}},
     nullptr},
    {"a key deleted and made again holds only what was set in it since",
     {{'A', "set Software\\Shared\\K x 1", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared\\K x", "0 1"},
      {'B', "set Software\\Shared\\K y 2", "0"},
      {'B', "flush", "0"},
      {'A', "delkey Software\\Shared\\K", "0"},
      {'A', "set Software\\Shared\\K z 3", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared\\K x", "2"},
      {'A', "get Software\\Shared\\K y", "2"},
      {'A', "get Software\\Shared\\K z", "0 3"}},
     nullptr},
    {"a deleted key stays when the other process added a subkey under it",
     {{'B', "mkkey Software\\Shared\\K", "0"},
      {'B', "flush", "0"},
      {'A', "mkkey Software\\Shared\\K", "0"},
      {'B', "set Software\\Shared\\K\\Sub s 1", "0"},
      {'B', "flush", "0"},
      {'A', "delkey Software\\Shared\\K", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared\\K\\Sub s", "0 1"},
      {'A', "reload", "0"},
      {'A', "get Software\\Shared\\K\\Sub s", "0 1"}},
     "another process added subkeys under it: Software\\Shared\\K"},
    {"a key deleted below a deleted key lets it go",
     {{'A', "set Software\\Shared\\K\\Sub s 1", "0"},
      {'A', "flush", "0"},
      {'B', "get Software\\Shared\\K\\Sub s", "0 1"},
      {'B', "delkey Software\\Shared\\K\\Sub", "0"},
      {'B', "delkey Software\\Shared\\K", "0"},
      {'B', "flush", "0"},
      {'A', "flush", "0"},
      {'A', "get Software\\Shared\\K\\Sub s", "2"},
      {'A', "reload", "0"},
      {'A', "get Software\\Shared\\K\\Sub s", "2"}},
     nullptr},
};

// A flush merges: changes made here since the last one go on top of what the file holds now, and
// the other process's values come into memory. In the order scenario the file has a,b; the peer
// adds c, deletes a and sets it again, giving b,c,a. This process then adds d at the end and
// changes b in its place: b,c,a,d.
TEST(RegistrySharedHive, ProcessesTakingTurnsKeepWhatTheOtherFlushed) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.what);
    // Locals are destroyed in reverse order, so the peer goes before the folder it works in.
    test_support::RegistrySandbox sandbox;
    test_support::RegistryDiagnostics diagnostics;
    test_support::RegistryPeer peer(sandbox.folder(), kServingTest);
    // The scenarios order the flushes of both processes; a background write
    // coming in between on a slow machine would reorder them.
    struct Held {
      // Runs on each way out of the loop body, also when an ASSERT returns from the test, so that
      // later tests get their background writes back. The peer's hold ends with its process.
      ~Held() { zulplatform::registry::HoldBackgroundWritesForTests(false); }
    } held;
    ASSERT_EQ("0", RunRegistryCommand("hold"));
    ASSERT_EQ("0", peer.Run("hold"));
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      // Both calls wait for the answer, so the two processes take strict turns.
      const std::string answer = step.process == 'A' ? RunRegistryCommand(step.command) : peer.Run(step.command);
      EXPECT_EQ(step.answer, answer) << "step " << i << ": " << step.process << " " << step.command;
    }
    // A scenario that names no diagnostic must cause none at all; a message about a kept key, for
    // example, would fail it.
    if (scenario.diagnostic) {
      EXPECT_TRUE(diagnostics.Reported(scenario.diagnostic)) << scenario.diagnostic;
    } else {
      EXPECT_EQ(std::vector<std::string>(), diagnostics.Messages());
    }
    EXPECT_TRUE(peer.Finish());
  }
}

TEST(RegistrySharedHive, ProcessesFlushingAtTheSameTimeLoseNothing) {
  // Four writers with 40 values each make 160 names in one key, so a merge that dropped another
  // writer's values would leave a gap.
  constexpr int kValuesEach = 40;
  test_support::RegistrySandbox sandbox;
  test_support::RegistryDiagnostics diagnostics;
  test_support::RegistryPeer b(sandbox.folder(), kServingTest);
  test_support::RegistryPeer c(sandbox.folder(), kServingTest);
  const std::string count = " " + std::to_string(kValuesEach);
  // Send does not wait for the answer, so both peers and the two threads here work at the same
  // time. Receive collects the answers further down.
  b.Send("burst Software\\Shared b" + count);
  c.Send("burst Software\\Shared c" + count);
  // Two threads of this process, so that values are also set while this
  // process flushes.
  std::string second;
  std::thread thread([&second, &count] { second = RunRegistryCommand("burst Software\\Shared d" + count); });
  EXPECT_EQ("0", RunRegistryCommand("burst Software\\Shared a" + count));
  // The join comes before the thread's answer is read, as both threads use the string second.
  thread.join();
  EXPECT_EQ("0", second);
  EXPECT_EQ("0", b.Receive());
  EXPECT_EQ("0", c.Receive());
  EXPECT_TRUE(b.Finish());
  EXPECT_TRUE(c.Finish());

  // Takes the tree from the file again, so the loop below checks what was really stored and not
  // what this process remembers.
  RunRegistryCommand("reload");
  for (const char* prefix : {"a", "b", "c", "d"}) {
    for (int i = 0; i < kValuesEach; ++i) {
      const std::string name = prefix + std::to_string(i);
      // A burst stores the number i under the prefix and i: "c7" must answer "0 7".
      EXPECT_EQ("0 " + std::to_string(i), RunRegistryCommand("get Software\\Shared " + name)) << name;
    }
  }
  EXPECT_EQ(std::vector<std::string>(), diagnostics.Messages());
}

// Set while an action is waiting to run, and null once it has been taken. It points to a function
// owned by the caller, which must outlive the flush.
std::function<void()>* gOnceAfterWrite = nullptr;

void RunOnceAfterWrite() {
  std::function<void()>* action = gOnceAfterWrite;
  // Cleared before the action runs, so that a hive written by the action itself or later does not
  // start it a second time.
  gOnceAfterWrite = nullptr;
  if (action) (*action)();
}

// Flushes this process, running meanwhile once the hive is written and
// before the flush ends.
void FlushRunningAfterTheWrite(std::function<void()> meanwhile) {
  // The address of the parameter, valid until this function returns; the flush runs well inside
  // that time.
  gOnceAfterWrite = &meanwhile;
  zulplatform::registry::SetHiveWrittenHookForTests(RunOnceAfterWrite);
  EXPECT_EQ("0", RunRegistryCommand("flush"));
  zulplatform::registry::SetHiveWrittenHookForTests(nullptr);
  // Still set would mean that the flush wrote nothing and the action did not run, so the test
  // using it would prove nothing.
  EXPECT_EQ(nullptr, gOnceAfterWrite);
  // Needed when the check above fails: the pointer would otherwise outlive the parameter.
  gOnceAfterWrite = nullptr;
}

// The value "late" is set when the image is already written, so it is not in the file. The ending
// flush must not mark it as saved along with "first", or the next flush would leave it out. The
// peer's "other" arrives in the same gap and has to be merged by that next flush.
TEST(RegistrySharedHive, AChangeMadeWhileAFlushEndsIsWrittenByTheNext) {
  test_support::RegistrySandbox sandbox;
  test_support::RegistryDiagnostics diagnostics;
  test_support::RegistryPeer peer(sandbox.folder(), kServingTest);
  ASSERT_EQ("0", RunRegistryCommand("set Software\\Shared first 1"));
  // A change of this process and a flush of the peer's while this process
  // finishes a flush.
  FlushRunningAfterTheWrite([&peer] {
    EXPECT_EQ("0", RunRegistryCommand("set Software\\Shared late 1"));
    EXPECT_EQ("0", peer.Run("set Software\\Shared other 2"));
    EXPECT_EQ("0", peer.Run("flush"));
  });

  ASSERT_EQ("0", RunRegistryCommand("flush"));
  EXPECT_EQ("0 1", RunRegistryCommand("get Software\\Shared late"));
  EXPECT_EQ("0 2", RunRegistryCommand("get Software\\Shared other"));
  // The peer wrote the file last from inside the hook, so it has to flush again to bring in
  // "late".
  ASSERT_EQ("0", peer.Run("flush"));
  EXPECT_EQ("0 1", peer.Run("get Software\\Shared late"));
  EXPECT_EQ("0 1", peer.Run("get Software\\Shared first"));
  EXPECT_EQ(std::vector<std::string>(), diagnostics.Messages());
}

// An open handle outlives the deletion of its key by the peer. What becomes of it depends on
// whether this process changed something under the key before its flush learned of the deletion;
// the two halves of the test show both outcomes.
TEST(RegistrySharedHive, HandlesOfAKeyTheOtherProcessDeletedAnswerKeyDeleted) {
  test_support::RegistrySandbox sandbox;
  test_support::RegistryDiagnostics diagnostics;
  test_support::RegistryPeer peer(sandbox.folder(), kServingTest);
  ASSERT_EQ("0", RunRegistryCommand("set Software\\Shared\\K x 1"));
  ASSERT_EQ("0", RunRegistryCommand("flush"));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared\\K", 0, KEY_ALL_ACCESS, &key));
  ASSERT_EQ("0", peer.Run("delkey Software\\Shared\\K"));
  ASSERT_EQ("0", peer.Run("flush"));
  DWORD value = 1;
  // The peer's deletion is in the file but not yet in this process's tree, so the set still
  // succeeds.
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "y", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
  // The value set before the merge saw the deletion brings the key back.
  EXPECT_EQ("0 1", RunRegistryCommand("get Software\\Shared\\K y"));
  // The key came back for the sake of y alone; x was deleted with the old key.
  EXPECT_EQ("2", RunRegistryCommand("get Software\\Shared\\K x"));
  RegCloseKey(key);

  // Without changes of this process under it, the key goes.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared\\K", 0, KEY_ALL_ACCESS, &key));
  // The peer deleted the key in its own tree. This flush brings in the one made again here, so
  // that the deletion below finds a key to delete.
  ASSERT_EQ("0", peer.Run("flush"));
  ASSERT_EQ("0", peer.Run("delkey Software\\Shared\\K"));
  ASSERT_EQ("0", peer.Run("flush"));
  // Nothing under the key has changed here since the last flush, so the merge takes over the
  // deletion.
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
  EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  // A handle of a deleted key refuses the set but must still be closed, and closing it succeeds.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// A deletion written once is not applied again: a key deleted, made and
// deleted again while a flush ends keeps what the other process then made
// under it.
TEST(RegistrySharedHive, ADeletionWrittenOnceIsNotAppliedAgainByTheNextFlush) {
  test_support::RegistrySandbox sandbox;
  test_support::RegistryDiagnostics diagnostics;
  test_support::RegistryPeer peer(sandbox.folder(), kServingTest);
  ASSERT_EQ("0", RunRegistryCommand("mkkey Software\\Shared\\K\\Sub"));
  ASSERT_EQ("0", RunRegistryCommand("flush"));
  // The subkey goes first, as a key that has subkeys cannot be deleted.
  ASSERT_EQ("0", RunRegistryCommand("delkey Software\\Shared\\K\\Sub"));
  ASSERT_EQ("0", RunRegistryCommand("delkey Software\\Shared\\K"));
  // At this point both deletions are in the file. Making and deleting K again leaves a new
  // deletion of K pending, while the peer puts a new K\\Sub into the file.
  FlushRunningAfterTheWrite([&peer] {
    EXPECT_EQ("0", RunRegistryCommand("mkkey Software\\Shared\\K"));
    EXPECT_EQ("0", RunRegistryCommand("delkey Software\\Shared\\K"));
    EXPECT_EQ("0", peer.Run("mkkey Software\\Shared\\K\\Sub"));
    EXPECT_EQ("0", peer.Run("flush"));
  });

  // Just the new deletion of K is left to apply. If the old one of K\\Sub were applied again, it
  // would take the peer's new subkey with it and then K as well.
  ASSERT_EQ("0", RunRegistryCommand("flush"));
  // A bare "0" means that the key is there and has no values; a missing key would answer "2".
  EXPECT_EQ("0", RunRegistryCommand("values Software\\Shared\\K\\Sub"));
  EXPECT_TRUE(diagnostics.Reported("another process added subkeys under it: Software\\Shared\\K"));
  ASSERT_EQ("0", peer.Run("flush"));
  EXPECT_EQ("0", peer.Run("values Software\\Shared\\K\\Sub"));
}

// A child forked while this process holds a hive's lock does not hold it on:
// the other process and this one flush as before while the child lives.
int gHolderPipe[2] = {-1, -1};
// -1 until the fork; then the child's id in this process and 0 in the child.
pid_t gHolder = -1;

// Used as the diagnostic sink, because this message is reported in the middle of a flush, with the
// hive's lock held. Other messages are passed over, and a second matching one does not fork again.
void ForkAChildOnTheKeptKey(const char* message) {
  if (gHolder >= 0 || !std::strstr(message, "another process added subkeys under it")) return;
  gHolder = fork();
  if (gHolder == 0) {
    // The child waits for the pipe to end, and its own write end would keep the pipe open for
    // good.
    close(gHolderPipe[1]);
    char byte = 0;
    while (read(gHolderPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // Leaves without exit handlers or destructors: the child is a copy of a test in mid-flush and
    // must not touch the registry or the peer on its way out.
    _exit(0);
  }
}

TEST(RegistrySharedHive, AChildForkedDuringAFlushDoesNotKeepTheHiveLocked) {
  test_support::RegistrySandbox sandbox;
  test_support::RegistryPeer peer(sandbox.folder(), kServingTest);
  ASSERT_EQ(0, pipe2(gHolderPipe, O_CLOEXEC));
  gHolder = -1;
  // A flush that reports a kept key while it holds the lock, as in the scenarios above.
  ASSERT_EQ("0", peer.Run("mkkey Software\\Shared\\K"));
  ASSERT_EQ("0", peer.Run("flush"));
  // Both processes know K, but the subkey that the peer adds next is not seen here. Deleting K
  // here then makes the flush keep the key and report it, which is the moment the sink waits for.
  ASSERT_EQ("0", RunRegistryCommand("mkkey Software\\Shared\\K"));
  ASSERT_EQ("0", peer.Run("set Software\\Shared\\K\\Sub s 1"));
  ASSERT_EQ("0", peer.Run("flush"));
  ASSERT_EQ("0", RunRegistryCommand("delkey Software\\Shared\\K"));
  zulplatform::registry::SetDiagnosticSink(ForkAChildOnTheKeptKey);
  EXPECT_EQ("0", RunRegistryCommand("flush"));
  zulplatform::registry::SetDiagnosticSink(nullptr);
  // Shows that the message came and the fork worked; otherwise no child would be alive and the
  // flushes below would prove nothing.
  ASSERT_GT(gHolder, 0);

  // A lock that belongs to an open file stays held while a forked child has a copy of the
  // descriptor. If the child kept it that way, these flushes could not get the lock while the
  // child lives.
  EXPECT_EQ("0", peer.Run("set Software\\Shared v 1"));
  EXPECT_EQ("0", peer.Run("flush"));
  EXPECT_EQ("0", RunRegistryCommand("set Software\\Shared w 2"));
  EXPECT_EQ("0", RunRegistryCommand("flush"));
  EXPECT_EQ("0 1", RunRegistryCommand("get Software\\Shared v"));

  // Closes the last write end, which ends the child's read. Doing this before waitpid matters, as
  // the child would otherwise not exit and the wait would not return.
  close(gHolderPipe[1]);
  close(gHolderPipe[0]);
  int status = 0;
  EXPECT_EQ(gHolder, waitpid(gHolder, &status, 0));
  EXPECT_TRUE(peer.Finish());
}

}  // namespace
