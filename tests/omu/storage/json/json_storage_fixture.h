// JsonStorageTest: the JSON storage factory on the serializer fixture's
// locator, with helpers that make, open and fill trees.
#pragma once

#include <gtest/gtest.h>

#include "../../serialization/serializer_fixture.h"
#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/types/variant.h"
#include "support/memory_io.h"

namespace jsonfix {

using omu::objptr_t;
using omu::result_t;
using omu::uint32;
using omu::types::variant_t;
using services::JsonStorageSettings;

using FactoryObject = omu::Object<services::JsonStorageFactory, omu::LocatorObjectFactory>;

class JsonStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FactoryObject::CreateInstance(&m_locator, &m_factory), omu::sOk);
  }
  void TearDown() override {
    // Null when CreateInstance failed: TearDown runs even after a fatal failure in SetUp.
    if (m_factory) m_factory->Release();
  }

  objptr_t<omu::IStorage> New(test_support::MemoryIO* io, const JsonStorageSettings* settings = nullptr) {
    objptr_t<omu::IStorage> root;
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the test goes on with whatever root holds.
    EXPECT_EQ(m_factory->CreateNew(io, settings, root.Ref()), omu::sOk);
    return root;
  }

  // Hands the result back unchecked, so a test can also expect a refusal.
  result_t Open(test_support::MemoryIO* io, objptr_t<omu::IStorage>* root, bool readOnly = false) {
    return m_factory->Open(io, readOnly, nullptr, root->Ref());
  }

  static objptr_t<omu::IStorage> Append(omu::IStorage* node, const char* name) {
    objptr_t<omu::IStorage> child;
    EXPECT_EQ(node->AppendNode(name, child.Ref()), omu::sOk) << name;
    return child;
  }

  // T picks the type stored in the variant, so callers spell it out, as in uint32{42}.
  template <class T>
  static result_t Set(omu::IStorage* node, const char* name, const T& value) {
    variant_t v;
    v.assign(value);
    return node->SetValue(name, &v, 0);
  }

  // Reads the value of name as a T into *out (left alone on failure).
  template <class T>
  static result_t Get(omu::IStorage* node, const char* name, T* out) {
    variant_t v;
    // Tells GetValue which type to give; without it as<T>() could not count on finding a T.
    v.assign(T{});
    const result_t read = node->GetValue(name, &v, 0);
    if (read == omu::sOk) *out = v.as<T>();
    return read;
  }

  serfix::Locator m_locator;
  // A plain pointer that owns one reference, given back in TearDown while m_locator still exists.
  services::JsonStorageFactory* m_factory = nullptr;
};

}  // namespace jsonfix
