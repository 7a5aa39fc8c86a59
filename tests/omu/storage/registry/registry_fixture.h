// A registry storage factory over the serializer fixture's locator, in a
// private hive folder. Include from one source file per binary (it brings the
// serializer fixture's static definitions).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/serializer_fixture.h"
#include "omu/storage/registry/registry_storage_factory.h"
#include "support/registry_sandbox.h"
#include "win32/registry.h"

namespace regfix {

using omu::result_t;
using omu::uint32;
using omu::types::variant_t;

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    using Factory = omu::Object<services::RegistryStorageFactory, omu::LocatorObjectFactory>;
    Factory* factory = nullptr;
    EXPECT_EQ(omu::sOk, Factory::CreateInstance(&locator_, &factory));
    factory_.Attach(factory);
    factory2_ = factory;
  }

  // The node at path, opened with create and the given view; null on failure.
  omu::objptr_t<omu::IStorage> Root(const char* path = "hkcu\\Software\\ZulTest", omu::uint8 view = 0) {
    omu::objptr_t<omu::IStorage> node;
    EXPECT_EQ(omu::sOk, Open(path, view, true, node.Ref())) << path;
    return node;
  }
  result_t Open(const char* path, omu::uint8 view, bool create, omu::IStorage** out) {
    return factory2_->CreateInstance(path, &view, create, out);
  }
  static std::string NameOf(omu::IStorage* node) {
    uint32 size = 0;
    EXPECT_EQ(omu::sOk, node->GetName(nullptr, &size));
    std::string name(size, '\0');
    EXPECT_EQ(omu::sOk, node->GetName(&name[0], &size));
    name.resize(name.find('\0'));
    return name;
  }

  test_support::RegistrySandbox sandbox_;
  serfix::Locator locator_;
  omu::objptr_t<omu::IRegistryStorageFactory> factory_;
  omu::IRegistryStorageFactory2* factory2_ = nullptr;  // the same object
};

}  // namespace regfix
