// Helpers of the JSON document tests: parsing text over memory or a stream
// into a document that destroys its value, writing a value back, and an
// allocator that fails one chosen allocation.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"
#include "support/counting_allocator.h"
#include "support/memory_io.h"

namespace jsondoc {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using services::IJsonValue;
using services::JsonFormat;
using services::JsonRange;

constexpr JsonFormat kCompact{-1, -1, 0};
constexpr JsonFormat kDefault{4, 2, 0};

// Owns a parsed top value.
struct Document {
  IJsonValue* value = nullptr;
  result_t result = omu::sOk;
  ~Document() {
    if (value) value->Destroy();
  }
};

inline void ParseRange(const std::string& text, Document* doc, omu::IAllocator* allocator = nullptr) {
  const char* current = text.data();
  services::JsonInputRange input(&current, text.data() + text.size());
  doc->result = services::JsonParseValue(&input, &doc->value, allocator);
}

inline void ParseStream(const std::string& text, Document* doc) {
  test_support::MemoryIO io(text);
  services::JsonInputIO input(&io);
  doc->result = services::JsonParseValue(&input, &doc->value, nullptr);
}

inline std::string Write(const IJsonValue* value, const JsonFormat& format, result_t* result = nullptr) {
  string_t text;
  services::JsonOutput<string_t> out(&text);
  const result_t written = services::WriteJsonValue(value, &out, false, 0, format);
  if (result) *result = written;
  return std::string(text.data(), text.size());
}

inline std::string Canonical(const std::string& json) {
  Document doc;
  ParseRange(json, &doc);
  EXPECT_EQ(doc.result, omu::sOk) << json;
  return Write(doc.value, kCompact);
}

// Fails its failAt-th allocation (0-based), passing the others to a counting
// allocator.
struct FailingAtAllocator : omu::IAllocator {
  explicit FailingAtAllocator(int failAt) : failAt(failAt) {}
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  void* Alloc(omu::uint32 size) override { return calls++ == failAt ? nullptr : inner.Alloc(size); }
  void* Realloc(void* p, omu::uint32 size) override { return calls++ == failAt ? nullptr : inner.Realloc(p, size); }
  void Free(void* p) override { inner.Free(p); }
  int failAt;
  int calls = 0;
  test_support::CountingAllocator inner;
};

inline JsonRange R(const char* text) { return services::MakeJsonRange(text); }

}  // namespace jsondoc
