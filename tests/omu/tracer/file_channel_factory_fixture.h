// A trace-file test with a file channel factory of class Factory made on the
// test locator, and a helper that opens a channel in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/ifile_channel.h"
#include "omu/tracer/trace_files_fixture.h"

namespace tracer_test {

template <class Factory>
class FileChannelFactoryTest : public TraceFilesTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(factoryClass_.CreateInstance(&locator_, OMU_UUID_OF(omu::tracer::IFileChannelFactory),
                                           factory_.RefVoid()),
              omu::sOk);
  }

  // A channel on the file name in the folder, with header text (null: none)
  // and key (empty: none).
  omu::objptr_t<omu::tracer::IChannel> Create(const std::string& name, const char* header = nullptr,
                                              const std::vector<omu::uint8>& key = {}) {
    const std::u16string path = Wide(Path(name));
    const omu::tracer::ByteRange range{key.data(), key.data() + key.size()};
    omu::objptr_t<omu::tracer::IChannel> channel;
    EXPECT_EQ(factory_->CreateChannel(path.c_str(), header, &range, channel.Ref()), omu::sOk);
    return channel;
  }

  omu::AutoObject<omu::GenericObjectFactory<Factory>> factoryClass_;
  omu::objptr_t<omu::tracer::IFileChannelFactory> factory_;
};

}  // namespace tracer_test
