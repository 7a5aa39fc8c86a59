/*
 * Checks that registry trees survive in hive files, and that bad files, failed writes and forked
 * children do no harm to them. The tests write through the registry calls, flush, and reset the
 * state in memory so that the next read must load the file. Small builders put together hive
 * images byte by byte, with a correct size and checksum, so that the loader has to judge the
 * payload itself. The fixture gives each test a sandbox folder and collects the diagnostics.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/file_size_limit.h"
#include "support/registry_diagnostics.h"
#include "support/registry_sandbox.h"
#include "win32/registry.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Lowest byte first, whatever the host's order: 42 becomes 2A 00 00 00.
void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The length goes in front and no terminator follows, so a name may hold a 0 byte, which one of
// the bad images uses.
void PutName(Bytes& out, const std::string& name) {
  PutU32(out, static_cast<std::uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

// A hive image around a payload, with a matching size and checksum.
Bytes Image(const Bytes& payload) {
  // Eight tag bytes, the number 1, the payload's size, the payload and its hash: 20 bytes around
  // the payload.
  Bytes out = {'Z', 'U', 'L', 'H', 'I', 'V', 'E', '1'};
  PutU32(out, 1);
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  // The 32-bit FNV-1a hash, over the payload alone. The unsigned product wraps at 32 bits, as the
  // algorithm expects.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : payload) hash = (hash ^ c) * 16777619u;
  PutU32(out, hash);
  return out;
}

// A key record without values whose subkeys are the given records.
Bytes KeyRecord(const std::string& name, const std::vector<Bytes>& subkeys) {
  // Name, value count, subkey count, then the subkeys' records end to end. With an empty name and
  // no subkeys that is 12 zero bytes.
  Bytes out;
  PutName(out, name);
  PutU32(out, 0);
  PutU32(out, static_cast<std::uint32_t>(subkeys.size()));
  for (const Bytes& s : subkeys) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Built from the innermost key outwards: depth nested keys named "k" under a root with an empty
// name. Chain(2) is the root, "k" and "k" below it.
Bytes Chain(int depth) {
  Bytes record = KeyRecord("k", {});
  for (int i = 1; i < depth; ++i) record = KeyRecord("k", {record});
  return KeyRecord("", {record});
}

class RegistryPersistence : public ::testing::Test {
 protected:
  // A failed ASSERT in here leaves this helper but not the calling test, which goes on with the
  // failure recorded.
  void WriteValue(const char* path, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                             nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
    RegCloseKey(key);
  }
  // Opens the key without creating it, so a missing key comes back as a status and reading leaves
  // no change behind. The value must fit in 4 bytes.
  LSTATUS ReadValue(const char* path, const char* name, DWORD* value) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS) return status;
    DWORD size = 4;
    status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return status;
  }
  std::string Hive() const { return sandbox_.HivePath("HKEY_CURRENT_USER"); }

  test_support::RegistrySandbox sandbox_;
  test_support::RegistryDiagnostics diagnostics_;
};

TEST_F(RegistryPersistence, FlushedTreesAreLoadedAgainAfterAReset) {
  WriteValue("Software\\Zul", "Count", 42);
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
  EXPECT_EQ(Hive(), zulplatform::registry::HiveFilePath(HKEY_CURRENT_USER));
  ASSERT_TRUE(Exists(Hive()));
  // A root that was not changed gets no file.
  EXPECT_FALSE(Exists(sandbox_.HivePath("HKEY_LOCAL_MACHINE")));

  zulplatform::registry::ResetForTests();
  DWORD value = 0;
  // Written as "Software\\Zul" and "Count": lookup ignores case after a reload too.
  ASSERT_EQ(ERROR_SUCCESS, ReadValue("SOFTWARE\\zul", "count", &value));
  EXPECT_EQ(42u, value);
  EXPECT_TRUE(diagnostics_.Messages().empty());
}

TEST_F(RegistryPersistence, TemporariesOfEndedWritersAreRemovedOnLoad) {
  // A process id that is not running: one above the largest possible.
  const std::string stale = Hive() + ".tmp.4194305";
  // This process is running, so a temporary with its id may still be in use and must stay.
  const std::string ours = Hive() + ".tmp." + std::to_string(getpid());
  WriteFile(stale, Bytes{1});
  WriteFile(ours, Bytes{2});
  DWORD value = 0;
  // The read is what loads the hive, and so what removes the stale file. There is no hive file
  // yet, hence the missing key.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadValue("Software", "v", &value));
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(ours));
}

TEST_F(RegistryPersistence, ChangesReachTheFileWithoutAnExplicitFlush) {
  WriteValue("Later", "v", 7);
  // The bound is generous for slow machines; the loop ends as soon as the file appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Exists(Hive()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Exists(Hive()));
  EXPECT_TRUE(zulplatform::registry::IsAcceptableHiveImage(ReadFile(Hive()).data(), ReadFile(Hive()).size()));
}

TEST_F(RegistryPersistence, CorruptFileIsRefusedAndLeftInPlace) {
  WriteValue("Software", "v", 1);
  ASSERT_TRUE(zulplatform::registry::FlushAll());
  Bytes bytes = ReadFile(Hive());
  // The exclusive or changes one bit and keeps the length, so the size still matches and the
  // checksum is what gives the damage away.
  bytes[bytes.size() / 2] ^= 0x40;
  WriteFile(Hive(), bytes);
  zulplatform::registry::ResetForTests();

  HKEY key = nullptr;
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
            RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  DWORD value = 0;
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, ReadValue("Software", "v", &value));
  // The refused hive has no changes to write, so the flush succeeds and the damaged file stays as
  // it was, byte for byte.
  EXPECT_TRUE(zulplatform::registry::FlushAll());
  EXPECT_EQ(bytes, ReadFile(Hive()));
  const std::vector<std::string> diagnostics = diagnostics_.Messages();
  ASSERT_FALSE(diagnostics.empty());
  EXPECT_NE(std::string::npos, diagnostics[0].find(Hive()));
  EXPECT_NE(std::string::npos, diagnostics[0].find("checksum"));

  // Other roots are not affected.
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegCloseKey(key);
}

// A pipe at the hive's name is no hive: refused at once, not waited on.
TEST_F(RegistryPersistence, AHiveThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(0, mkfifo(Hive().c_str(), 0600));
  // Opening a pipe for reading blocks until a writer comes. The read runs on its own thread so
  // that the test can notice this after 30 seconds instead of hanging.
  std::future<LSTATUS> read = std::async(std::launch::async, [this] {
    DWORD value = 0;
    return ReadValue("Software", "v", &value);
  });
  const bool answered = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // O_NONBLOCK makes the open fail at once when no reader is there, so the rescue cannot get stuck
  // itself. Without it, get() below would wait for the stuck reader.
  if (!answered) {
    // Lets a reader stuck in the pipe go on, so that the test ends.
    const int writer = open(Hive().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  EXPECT_TRUE(answered) << "the registry waited for the pipe's other end";
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, read.get());
  EXPECT_TRUE(diagnostics_.Reported("not a regular file"));
  struct stat info {};
  ASSERT_EQ(0, lstat(Hive().c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(RegistryPersistence, LoaderRefusesBadImagesBeforeAllocating) {
  WriteValue("Software\\Zul", "Count", 42);
  ASSERT_TRUE(zulplatform::registry::FlushAll());
  const Bytes good = ReadFile(Hive());
  ASSERT_TRUE(zulplatform::registry::IsAcceptableHiveImage(good.data(), good.size()));
  // Covers each shorter length, from the empty image to one byte missing.
  for (std::size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(zulplatform::registry::IsAcceptableHiveImage(good.data(), size)) << "truncated to " << size;

  // These payloads claim far more than they hold, so a loader that reserved space first would ask
  // for gigabytes. Counts must be checked against the bytes left. 0xFFFFFF00 also wraps to 0 when
  // 256 is added in 32 bits, so a check on such a sum would let it pass.
  Bytes hugeValueCount;
  PutName(hugeValueCount, "");
  PutU32(hugeValueCount, 0xFFFFFFFFu);
  Bytes hugeName;
  PutU32(hugeName, 0x7FFFFFFFu);
  Bytes hugeData;
  PutName(hugeData, "");
  PutU32(hugeData, 1);
  PutName(hugeData, "v");
  PutU32(hugeData, REG_BINARY);
  PutU32(hugeData, 0xFFFFFF00u);
  Bytes hugeSubkeyCount;
  PutName(hugeSubkeyCount, "");
  PutU32(hugeSubkeyCount, 0);
  PutU32(hugeSubkeyCount, 0x40000000u);
  // A good root record and one byte more. The size and checksum cover that byte, so the loader
  // must notice that the records end before the payload does.
  Bytes trailing = KeyRecord("", {});
  trailing.push_back(0);
  // The root's name is empty, but a subkey's may not be. "A" and "a" count as duplicates because
  // names ignore case. The name with a 0 byte is given its length, as the literal alone would end
  // at "a".
  const struct {
    const char* what;
    Bytes payload;
  } cases[] = {
      {"value count beyond the file", hugeValueCount},
      {"name size beyond the file", hugeName},
      {"data size beyond the file", hugeData},
      {"subkey count beyond the file", hugeSubkeyCount},
      {"duplicate key names", KeyRecord("", {KeyRecord("A", {}), KeyRecord("a", {})})},
      {"key name with a backslash", KeyRecord("", {KeyRecord("a\\b", {})})},
      {"empty key name", KeyRecord("", {KeyRecord("", {})})},
      {"key name with a 0 byte", KeyRecord("", {KeyRecord(std::string("a\0b", 3), {})})},
      {"key name too long", KeyRecord("", {KeyRecord(std::string(256, 'k'), {})})},
      {"tree too deep", Chain(513)},
      {"trailing bytes", trailing},
  };
  for (const auto& c : cases) {
    const Bytes image = Image(c.payload);
    EXPECT_FALSE(zulplatform::registry::IsAcceptableHiveImage(image.data(), image.size())) << c.what;
  }
  // The largest accepted values, one below the refused ones above: 512 levels against 513, and a
  // name of 255 bytes against 256. Together they fix both limits exactly.
  const Bytes deepest = Image(Chain(512));
  EXPECT_TRUE(zulplatform::registry::IsAcceptableHiveImage(deepest.data(), deepest.size()));
  const Bytes longest = Image(KeyRecord("", {KeyRecord(std::string(255, 'k'), {})}));
  EXPECT_TRUE(zulplatform::registry::IsAcceptableHiveImage(longest.data(), longest.size()));
}

TEST_F(RegistryPersistence, FailedWriteKeepsTheOldFileAndReports) {
  WriteValue("Software", "v", 1);
  ASSERT_TRUE(zulplatform::registry::FlushAll());
  const Bytes before = ReadFile(Hive());
  // A file size limit below the new image makes every write fail, also for root.
  bool flushed = true;
  {
    // In force until the end of this block, so the flush after it can write again.
    test_support::FileSizeLimit limit(before.size() / 2);
    WriteValue("Software", "v", 2);
    flushed = zulplatform::registry::FlushAll();
  }
  EXPECT_FALSE(flushed);
  EXPECT_EQ(before, ReadFile(Hive()));
  EXPECT_FALSE(diagnostics_.Messages().empty());
  // The change stays pending and is written once the folder allows it.
  EXPECT_TRUE(zulplatform::registry::FlushAll());
  zulplatform::registry::ResetForTests();
  DWORD value = 0;
  // A value of 1 here would mean that the failed flush had dropped the change instead of keeping
  // it.
  ASSERT_EQ(ERROR_SUCCESS, ReadValue("Software", "v", &value));
  EXPECT_EQ(2u, value);
}

// Whether child ended within a generous bound; a child still running then is killed.
bool EndsInTime(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // WNOHANG gives 0 while the child is running, so the loop can watch the time. After the kill a
  // blocking wait collects the child.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A forked child holds a copy of the changes its parent has not written yet;
// they are the parent's to write, so the child's exit does not write them
// over what the parent has written since (nor wait for locks that threads it
// does not have may have held).
TEST_F(RegistryPersistence, AForkedChildDoesNotWriteTheChangesItInherited) {
  WriteValue("Software", "v", 0);
  ASSERT_TRUE(zulplatform::registry::FlushAll());
  // Read before the limit below is set, so that the child can go back to it.
  rlimit unlimited{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &unlimited));
  // Holds the child back: its read ends when the last write end of the pipe is closed, which the
  // parent does after writing 2.
  int go[2];
  ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
  pid_t child = -1;
  {
    // The change of v to 1 cannot be written while the child is made.
    test_support::FileSizeLimit limit(1);
    WriteValue("Software", "v", 1);
    ASSERT_FALSE(zulplatform::registry::FlushAll());
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With its own copy of the write end open, the child would wait for itself and not see the
      // end of the pipe.
      close(go[1]);
      // The child inherits the low limit. Unless it is lifted, a wrong write at exit would fail
      // and the test would pass without showing anything.
      setrlimit(RLIMIT_FSIZE, &unlimited);
      char byte = 0;
      while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      // What the threads the child does not have held is its only leak; a
      // leak checker's report of it at exit is no news.
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      // Runs the exit handlers and static destructors, where inherited changes could be written;
      // _exit would skip what is being tested.
      std::exit(0);
    }
  }
  close(go[0]);
  WriteValue("Software", "v", 2);
  ASSERT_TRUE(zulplatform::registry::FlushAll());
  // The order matters: 2 is in the file before the child may exit, so a write of the inherited 1
  // would replace it and show in the read below.
  close(go[1]);
  EXPECT_TRUE(EndsInTime(child)) << "the child's exit did not end";

  zulplatform::registry::ResetForTests();
  DWORD value = 0;
  ASSERT_EQ(ERROR_SUCCESS, ReadValue("Software", "v", &value));
  EXPECT_EQ(2u, value);
}

}  // namespace
