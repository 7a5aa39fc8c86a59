// ForwardingJsonInput: a services::IJsonInput of a kind the reader does not
// know, handing on what a services::JsonInputRange over the same pair gives,
// so that the reader's character-at-a-time path can be compared with the
// others.
#pragma once

#include "omu/storage/json/json_io.h"

namespace json_test {

class ForwardingJsonInput final : public services::IJsonInput {
 public:
  // REQUIRES: *current and end stay valid while the input is used.
  ForwardingJsonInput(const char** current, const char* end) : m_range(current, end) {}
  omu::result_t Get(char* c) override { return m_range.Get(c); }
  omu::result_t Peek(char* c) override { return m_range.Peek(c); }
  omu::result_t Skip(const char* set, omu::uint32 count) override { return m_range.Skip(set, count); }
  omu::result_t ReadUntil(omu::types::string_t* text, bool include, const char* set, omu::uint32 count) override {
    return m_range.ReadUntil(text, include, set, count);
  }
  omu::result_t Expect(const char* text, omu::uint32 count) override { return m_range.Expect(text, count); }

 private:
  services::JsonInputRange m_range;
};

}  // namespace json_test
