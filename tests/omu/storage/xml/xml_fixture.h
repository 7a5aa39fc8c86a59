// XmlFixture: both XML storage factories on a locator with a counting allocator
// and a capturing tracer, and helpers that open trees from text and print them.
// At the end every object of the module is gone and every block went back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/object.h"
#include "omu/storage/xml/xml_storage.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "omu/types/variant.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/memory_io.h"
#include "support/test_locator.h"

namespace xmlfix {

using omu::IStorage;
using omu::objptr_t;
using omu::result_t;
using omu::uint32;
using omu::types::variant_t;

class XmlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_objectsBefore = omu::detail::GetModuleObjectCount();
    ASSERT_EQ(omu::sOk, (omu::Object<services::XmlStorageFactory, omu::LocatorObjectFactory>::CreateInstance(
                            &locator, factory.Ref())));
    ASSERT_EQ(omu::sOk, (omu::Object<services::XmlStorageFactory2, omu::LocatorObjectFactory>::CreateInstance(
                            &locator, factory2.Ref())));
  }

  void TearDown() override {
    factory.Reset();
    factory2.Reset();
    EXPECT_EQ(m_objectsBefore, omu::detail::GetModuleObjectCount());
    EXPECT_EQ(0, memory.live());
    EXPECT_EQ(0, memory.bad_frees());
  }

  // A read-only tree of text; fails the test when it does not open.
  objptr_t<IStorage> FromText(const std::string& text) {
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::sOk, factory->CreateFromText(text.c_str(), root.Ref()));
    return root;
  }

  // A writable tree on io (a new document with the root element "root").
  objptr_t<IStorage> NewTree(test_support::MemoryIO& io, const char* rootName = "root") {
    objptr_t<IStorage> root;
    const omu::types::string_t name(rootName);
    EXPECT_EQ(omu::sOk, factory2->CreateNew(&io, &name, root.Ref()));
    return root;
  }

  // A writable tree opened on io's content.
  objptr_t<IStorage> Reopen(test_support::MemoryIO& io) {
    objptr_t<IStorage> root;
    EXPECT_EQ(omu::sOk, factory2->Open(&io, false, root.Ref()));
    return root;
  }

  static objptr_t<IStorage> Append(IStorage* parent, const char* name) {
    objptr_t<IStorage> child;
    EXPECT_EQ(omu::sOk, parent->AppendNode(name, child.Ref()));
    return child;
  }

  static objptr_t<IStorage> Child(IStorage* parent, const char* name) {
    objptr_t<IStorage> child;
    EXPECT_EQ(omu::sOk, parent->GetNode(name, child.Ref()));
    return child;
  }

  static std::string Name(IStorage* node) {
    char buffer[256];
    uint32 size = sizeof buffer;
    EXPECT_EQ(omu::sOk, node->GetName(buffer, &size));
    return std::string(buffer, size);
  }

  static std::string NodeName(IStorage* node, uint32 index) {
    char buffer[256];
    uint32 size = sizeof buffer;
    EXPECT_EQ(omu::sOk, node->GetNodeName(index, buffer, &size));
    return std::string(buffer, size);
  }

  static std::string ValueName(IStorage* node, uint32 index) {
    char buffer[256];
    uint32 size = sizeof buffer;
    EXPECT_EQ(omu::sOk, node->GetValueName(index, buffer, &size));
    return std::string(buffer, size);
  }

  template <class T>
  static result_t Set(IStorage* node, const char* name, const T& value) {
    variant_t v;
    v.assign(value);
    return node->SetValue(name, &v, 0);
  }

  // The value read into a variant of tag wanted; the result in *result when given.
  static variant_t Get(IStorage* node, const char* name, uint32 wanted, result_t* result = nullptr) {
    variant_t v;
    v.set_default(wanted);
    const result_t r = node->GetValue(name, &v, 0);
    if (result) {
      *result = r;
    } else {
      EXPECT_EQ(omu::sOk, r) << name;
    }
    return v;
  }

  static std::string Text(IStorage* node, const char* name) {
    variant_t v;
    v.set_default(omu::types::vtString);
    EXPECT_EQ(omu::sOk, node->GetValue(name, &v, 0)) << name;
    const auto& s = v.as<omu::types::string_t>();
    return std::string(s.data(), s.size());
  }

  test_support::CountingAllocator memory;
  test_support::CapturingTracer tracer;
  test_support::TestLocator locator{&memory, &tracer};
  objptr_t<omu::IXmlStorageFactory> factory;
  objptr_t<omu::IXmlStorageFactory2> factory2;

 private:
  uint32 m_objectsBefore = 0;
};

}  // namespace xmlfix
