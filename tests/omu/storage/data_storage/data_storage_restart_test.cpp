// A child process writes records through a data storage over the registry
// storage and ends; the parent then reads them back from the hive file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_storage_fixture.h"
#include "win32/registry.h"

extern char** environ;

namespace {

using omu::uint32;

constexpr const char* kChildSwitch = "ZUL_RESTART_TEST_CHILD";
constexpr const char* kRecordsPath = "hkcu\\Software\\ZulRestart\\Records";
constexpr uint32 kRecordCount = 3;

std::u16string KeyOf(uint32 i) { return u"record " + std::u16string(1, static_cast<char16_t>(u'0' + i)); }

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
    ASSERT_EQ(omu::sOk, data->Save(key.data(), static_cast<uint32>(key.size()), holder));
  }
}

TEST(DataStorageRestart, RecordsOfAnEndedProcessAreReadFromTheHive) {
  test_support::RegistrySandbox sandbox;
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.push_back(*e);
  variables.push_back(std::string("ZUL_REGISTRY_DIR=") + sandbox.folder());
  variables.push_back(std::string(kChildSwitch) + "=1");
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=DataStorageRestartChild.WritesRecords";
  char* argv[] = {&self[0], &filter[0], nullptr};

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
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
    ASSERT_EQ(i + 1, order->lines.size());
    EXPECT_EQ(i, order->lines[i].code);
  }
}

}  // namespace
