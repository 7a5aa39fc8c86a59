// The file channels write only into regular files of their own: a symbolic
// link, a pipe or a device planted under a trace file's name is never written
// through, and a planted pipe does not make the channel wait.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/file_channel_ex_factory.h"
#include "omu/tracer/file_channel_factory.h"
#include "omu/tracer/file_channel_factory_fixture.h"
#include "omu/tracer/irotate_file_channel.h"
#include "omu/tracer/rotate_file_channel_factory.h"
#include "support/temp_dir.h"

namespace {

using omu::objptr_t;
using omu::tracer::ByteRange;
using omu::tracer::IChannel;
using test_support::TempDir;
using NameList = std::vector<std::string>;

// What is planted under a trace file's name, and what it must be left as.
struct Plant {
  const char* what;
  void (*make)(const std::string& name, const std::string& target);
  bool targetExists;  // the link's target is a file outside that must stay unchanged
};

const Plant kPlants[] = {
    {"link to an outside file",
     [](const std::string& name, const std::string& target) {
       TempDir::WriteFile(target, "outside");
       ASSERT_EQ(0, ::symlink(target.c_str(), name.c_str()));
     },
     true},
    {"link to a missing outside file",
     [](const std::string& name, const std::string& target) {
       ASSERT_EQ(0, ::symlink(target.c_str(), name.c_str()));
     },
     false},
    {"pipe",
     [](const std::string& name, const std::string&) { ASSERT_EQ(0, ::mkfifo(name.c_str(), 0600)); }, false},
};

void ExpectOutsideUntouched(const Plant& plant, const std::string& target) {
  if (plant.targetExists) {
    EXPECT_EQ("outside", TempDir::ReadFile(target));
  } else {
    EXPECT_FALSE(TempDir::Exists(target));
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class RotateFileLinksTest : public tracer_test::TraceFilesTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(factoryClass_.CreateInstance(&locator_, OMU_UUID_OF(omu::tracer::IRotateFileChannelFactory),
                                           factory_.RefVoid()),
              omu::sOk);
  }

  objptr_t<IChannel> Create(bool reopenLatest) {
    omu::tracer::RotateFileChannelSettings settings;
    settings.prefix = u"svc";
    const std::u16string dir = Wide(dir_);
    settings.directory.assign(dir.data(), dir.size());
    settings.reopenLatest = reopenLatest;
    const ByteRange none{nullptr, nullptr};
    objptr_t<IChannel> channel;
    EXPECT_EQ(factory_->CreateChannel(&settings, nullptr, &none, channel.Ref()), omu::sOk);
    return channel;
  }

  TempDir outside_;
  omu::AutoObject<omu::GenericObjectFactory<omu::tracer::RotateFileChannelFactory>> factoryClass_;
  objptr_t<omu::tracer::IRotateFileChannelFactory> factory_;
};

// Named as the newest file of the series, a plant is not continued; at the
// name a new file gets, it is passed over. Either way the channel writes into
// a file of its own.
TEST_F(RotateFileLinksTest, APlantIsNeitherContinuedNorWrittenAsANewFile) {
  const struct {
    const char* where;
    const char* planted;
    bool reopenLatest;
    const char* own;  // the file the channel writes
  } scenarios[] = {
      {"named as the newest file", "svc2099-01-01T000000.log", true, "svc2024-03-07T090503.log"},
      {"at a new file's name", "svc2024-03-07T090503.log", false, "svc2024-03-07T090503_0001.log"},
  };
  for (const auto& scenario : scenarios) {
    for (const Plant& plant : kPlants) {
      SCOPED_TRACE(std::string(plant.what) + " " + scenario.where);
      const std::string planted = Path(scenario.planted);
      const std::string target = outside_.File("target");
      plant.make(planted, target);
      {
        objptr_t<IChannel> channel = Create(scenario.reopenLatest);
        ASSERT_TRUE(channel);
        EXPECT_EQ(omu::sOk, channel->Write(Line("", "line")));
      }
      ExpectOutsideUntouched(plant, target);
      const std::string own = Path(scenario.own);
      EXPECT_TRUE(IsRegularFile(own));
      EXPECT_NE(std::string::npos, ReadFile(own).find("line\r\n"));
      for (const std::string& name : {own, planted, target}) ::unlink(name.c_str());
    }
  }
}

template <class Factory>
class FileChannelLinksTest : public tracer_test::FileChannelFactoryTest<Factory> {
 protected:
  TempDir outside_;
};

using Factories = ::testing::Types<omu::tracer::FileChannelFactory, omu::tracer::FileChannelExFactory>;
TYPED_TEST_SUITE(FileChannelLinksTest, Factories);

// A channel named after a plant refuses to open it; a device is no trace file
// either.
TYPED_TEST(FileChannelLinksTest, APlantUnderTheChannelsNameIsRefused) {
  const ByteRange none{nullptr, nullptr};
  for (const Plant& plant : kPlants) {
    SCOPED_TRACE(plant.what);
    const std::string name = this->Path("a.log");
    const std::string target = this->outside_.File("target");
    plant.make(name, target);
    const std::u16string wide = this->Wide(name);
    objptr_t<IChannel> channel;
    EXPECT_TRUE(omu::Failed(this->factory_->CreateChannel(wide.c_str(), nullptr, &none, channel.Ref())));
    EXPECT_FALSE(channel);
    ExpectOutsideUntouched(plant, target);
    for (const std::string& planted : {name, target}) ::unlink(planted.c_str());
  }
  objptr_t<IChannel> channel;
  EXPECT_TRUE(omu::Failed(this->factory_->CreateChannel(u"/dev/null", nullptr, &none, channel.Ref())));
  // A regular file of the name is continued as before.
  this->WriteFile("a.log", "before\r\n");
  ASSERT_EQ(omu::sOk, this->factory_->CreateChannel(this->Wide(this->Path("a.log")).c_str(), nullptr, &none,
                                                     channel.Ref()));
  channel.Reset();
  EXPECT_EQ(0u, this->ReadFile(this->Path("a.log")).find("before\r\n"));
}

}  // namespace
