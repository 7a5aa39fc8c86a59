// ForwardingJsonInput: a services::IJsonInput of a kind the reader does not
// know, handing on what another input gives (a services::JsonInputRange over
// a pair, or an input of the caller's), so that the reader's
// character-at-a-time path can be compared with the others.
#pragma once

#include "omu/storage/json/json_io.h"

namespace json_test {

class ForwardingJsonInput final : public services::IJsonInput {
 public:
  // Over a range of the pair. REQUIRES: *current and end stay valid while the
  // input is used.
  ForwardingJsonInput(const char** current, const char* end) : m_range(current, end), m_inner(&m_range) {}
  // Over inner (not owned). REQUIRES: inner outlives this input.
  explicit ForwardingJsonInput(services::IJsonInput* inner) : m_range(nullptr, nullptr), m_inner(inner) {}
  omu::result_t Get(char* c) override { return m_inner->Get(c); }
  omu::result_t Peek(char* c) override { return m_inner->Peek(c); }
  omu::result_t Skip(const char* set, omu::uint32 count) override { return m_inner->Skip(set, count); }
  omu::result_t ReadUntil(omu::types::string_t* text, bool include, const char* set, omu::uint32 count) override {
    return m_inner->ReadUntil(text, include, set, count);
  }
  omu::result_t Expect(const char* text, omu::uint32 count) override { return m_inner->Expect(text, count); }

 private:
  services::JsonInputRange m_range;
  services::IJsonInput* m_inner;
};

}  // namespace json_test
