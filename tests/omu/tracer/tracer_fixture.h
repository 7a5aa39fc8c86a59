// A framework tracer made through its class-table factory on a test locator
// with a counting allocator and a capturing base tracer.
#pragma once

#include <gtest/gtest.h>

#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/objptr.h"
#include "omu/tracer/itracer_configurator.h"
#include "omu/tracer/tracer_impl.h"
#include "support/capturing_channel.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace tracer_test {

class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    omu::AutoObject<omu::GenericObjectFactory<omu::tracer::TracerImpl>> factory;
    ASSERT_EQ(factory.CreateInstance(&locator_, OMU_UUID_OF(omu::ITracer), tracer_.RefVoid()), omu::sOk);
    ASSERT_EQ(tracer_->QueryInterface(OMU_UUID_OF(omu::tracer::ITracerConfigurator), config_.RefVoid()),
              omu::sOk);
    objectBlocks_ = allocator_.live();
    objectBytes_ = allocator_.live_bytes();
    objectAllocs_ = allocator_.allocs();
  }

  // What the allocator holds and gave out besides the tracer object itself.
  int MessageBlocks() const { return allocator_.live() - objectBlocks_; }
  std::size_t MessageBytes() const { return allocator_.live_bytes() - objectBytes_; }
  int MessageAllocs() const { return allocator_.allocs() - objectAllocs_; }

  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer baseTracer_;
  test_support::TestLocator locator_{&allocator_, &baseTracer_};
  // Channels outlive the tracer, which may still hold one at the end.
  test_support::CapturingChannel channel_, first_, second_;
  omu::objptr_t<omu::ITracer> tracer_;
  omu::objptr_t<omu::tracer::ITracerConfigurator> config_;
  int objectBlocks_ = 0;
  std::size_t objectBytes_ = 0;
  int objectAllocs_ = 0;
};

}  // namespace tracer_test
