// A child process writes records through a data storage over the registry
// storage and ends; the parent then reads them back from the hive file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "data_storage_fixture.h"
#include "support/patience.h"
#include "win32/registry.h"

// POSIX leaves this declaration to the program. StartChild copies the list to build the child's
// environment.
extern char** environ;

namespace {

using omu::uint32;

// The two child tests skip themselves unless this variable is set, so a plain run of the whole
// binary does not enter the endless loop of WritesUntilKilled.
constexpr const char* kChildSwitch = "ZUL_RESTART_TEST_CHILD";
constexpr const char* kRecordsPath = "hkcu\\Software\\ZulRestart\\Records";
constexpr uint32 kRecordCount = 3;

// The last unit is '0' + i, so i has to stay within 0 to 9 for a digit: 2 gives "record 2". The
// callers here go up to 6.
std::u16string KeyOf(uint32 i) { return u"record " + std::u16string(1, static_cast<char16_t>(u'0' + i)); }

// Both id and shape follow from i, so a record loaded under the wrong key shows up: i = 2 gives
// orderId 102 and three lines, of which lines[2] carries the code 2.
serfix::Order OrderOf(uint32 i) {
  serfix::Order order;
  order.orderId = 100 + i;
  order.customer.assign("customer");
  order.note.assign(u"\u00e9");
  order.lines.resize(i + 1);
  order.lines[i].code = i;
  return order;
}

// The data storage over kRecordsPath, on the locator.
omu::objptr_t<omu::ISerializableDataStorage> OpenRecords(dsfix::Locator& locator) {
  using RegistryFactory = omu::Object<services::RegistryStorageFactory, omu::LocatorObjectFactory>;
  RegistryFactory* registry = nullptr;
  EXPECT_EQ(omu::sOk, RegistryFactory::CreateInstance(&locator, &registry));
  omu::objptr_t<omu::IStorage> node;
  EXPECT_EQ(omu::sOk, static_cast<omu::IRegistryStorageFactory*>(registry)->CreateInstance(kRecordsPath, node.Ref(), true));
  static_cast<omu::IRegistryStorageFactory*>(registry)->Release();
  using DataFactory = omu::Object<omu::SerializableDataStorageFactory, omu::LocatorObjectFactory>;
  DataFactory* factory = nullptr;
  EXPECT_EQ(omu::sOk, DataFactory::CreateInstance(&locator, &factory));
  omu::objptr_t<omu::ISerializableDataStorage> data;
  // The checks are EXPECT because gtest's fatal assertions need a function returning void. After a
  // failure data stays empty, which the callers catch with ASSERT_TRUE.
  if (node) {
    EXPECT_EQ(omu::sOk, factory->CreateDataStorage(node.Get(), data.Ref()));
  }
  factory->Release();
  return data;
}

// Runs in the child: writes the records and ends normally, leaving the hive
// to be written by the registry's own schedule and its exit handler.
TEST(DataStorageRestartChild, WritesRecords) {
  if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "runs only as the restart test's child";
  dsfix::Locator locator;
  auto data = OpenRecords(locator);
  ASSERT_TRUE(data);
  for (uint32 i = 0; i < kRecordCount; ++i) {
    const serfix::Order order = OrderOf(i);
    const std::u16string key = KeyOf(i);
    const omu::anydescrptr_t<void> holder(const_cast<serfix::Order*>(&order), &serfix::Order::serObjDescriptor,
                                          nullptr);
    // A failed save fails this test, and the parent sees that in the child's exit status.
    ASSERT_EQ(omu::sOk, data->Save(key.data(), static_cast<uint32>(key.size()), holder));
  }
}

// Runs in the child: saves records until it is killed.
TEST(DataStorageRestartChild, WritesUntilKilled) {
  if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "runs only as the restart test's child";
  dsfix::Locator locator;
  auto data = OpenRecords(locator);
  ASSERT_TRUE(data);
  // Only a failed save or the kill ends this loop. With i % 7 it goes round seven keys, so from
  // the eighth save on it replaces records instead of adding them.
  for (uint32 i = 0;; ++i) {
    const serfix::Order order = OrderOf(i % 7);
    const std::u16string key = KeyOf(i % 7);
    const omu::anydescrptr_t<void> holder(const_cast<serfix::Order*>(&order), &serfix::Order::serObjDescriptor,
                                          nullptr);
    ASSERT_EQ(omu::sOk, data->Save(key.data(), static_cast<uint32>(key.size()), holder));
  }
}

// Starts this test binary as a child that runs one child test with the
// registry in folder.
pid_t StartChild(const std::string& folder, const char* test) {
  // All strings and arrays are built before fork. Between fork and execve the child then makes no
  // allocation, which could block on a lock that another thread held at the fork.
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.push_back(*e);
  variables.push_back(std::string("ZUL_REGISTRY_DIR=") + folder);
  variables.push_back(std::string(kChildSwitch) + "=1");
  std::vector<char*> envp;
  // The pointers are taken only once variables is complete, since a further push_back could move
  // the strings and leave envp dangling.
  for (std::string& v : variables) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=DataStorageRestartChild.") + test;
  char* argv[] = {&self[0], &filter[0], nullptr};
  const pid_t child = fork();
  if (child == 0) {
    execve(argv[0], argv, envp.data());
    // Reached only if execve failed. _exit skips the exit handlers copied from the parent, so this
    // copy does not write a hive, and 127 fails the parent's status check.
    _exit(127);
  }
  return child;
}

TEST(DataStorageRestart, RecordsOfAnEndedProcessAreReadFromTheHive) {
  test_support::RegistrySandbox sandbox;
  const pid_t child = StartChild(sandbox.folder(), "WritesRecords");
  ASSERT_GE(child, 0);
  int status = 0;
  // The wait comes before the look at the hive, which may be written as late as the child's exit
  // handler.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // A skipped child test also ends with 0, so this alone does not prove that records were written;
  // the hive and the loads below do.
  ASSERT_EQ(0, WEXITSTATUS(status));
  struct stat info;
  ASSERT_EQ(0, stat(sandbox.HivePath("HKEY_CURRENT_USER").c_str(), &info));

  zulplatform::registry::ResetForTests();
  dsfix::Locator locator;
  auto data = OpenRecords(locator);
  ASSERT_TRUE(data);
  for (uint32 i = 0; i < kRecordCount; ++i) {
    const std::u16string key = KeyOf(i);
    omu::anydescrptr_t<void> record;
    ASSERT_EQ(omu::sOk, data->Load(key.data(), static_cast<uint32>(key.size()), record)) << i;
    const auto* order = static_cast<const serfix::Order*>(record.get_object());
    ASSERT_NE(nullptr, order);
    EXPECT_EQ(100 + i, order->orderId);
    EXPECT_EQ(omu::types::u16string_t(u"\u00e9"), order->note);
    // Fatal, because the next line indexes lines[i], which exists only if the size is i + 1.
    ASSERT_EQ(i + 1, order->lines.size());
    EXPECT_EQ(i, order->lines[i].code);
  }
}

TEST(DataStorageRestart, AKilledWriterLeavesAWholeHive) {
  test_support::RegistrySandbox sandbox;
  const std::string hive = sandbox.HivePath("HKEY_CURRENT_USER");
  const pid_t child = StartChild(sandbox.folder(), "WritesUntilKilled");
  ASSERT_GE(child, 0);
  struct stat info;
  const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (stat(hive.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));

  std::ifstream in(hive, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(zulplatform::registry::IsAcceptableHiveImage(bytes.data(), bytes.size()));
  zulplatform::registry::ResetForTests();
  dsfix::Locator locator;
  auto data = OpenRecords(locator);
  ASSERT_TRUE(data);
  omu::objptr_t<omu::ISerializableDataStorageEnumerator> records;
  ASSERT_EQ(omu::sOk, data->CreateEnumerator(records.Ref()));
  EXPECT_EQ(omu::sOk, records->Next());
  // Loading removed the temporary file that the killed writer may have left.
  EXPECT_NE(0, stat((hive + ".tmp." + std::to_string(child)).c_str(), &info));
}

}  // namespace
