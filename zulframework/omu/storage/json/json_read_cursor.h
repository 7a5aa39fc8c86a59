// The reader's view of its input: a window [at, end) of the next characters,
// which the reader consumes by moving at. Fill (REQUIRES: at == end) makes
// more visible: 0, 0x8000006a at the end of input, or the input's failure.
// Finish hands the position back to the input, so that what follows the value
// stays unread. A key's separator is read by the reader itself, where
// kEndInsideArrow is what a "=>" gives when the input ends right after its "="
// (the stream compares the two characters across buffer refills), or, with
// kInputExpects, by the input's own Expect.
#pragma once

#include "omu/result_codes.h"
#include "omu/storage/json/json_io.h"

namespace services {
namespace json_detail {

// Over a caller's memory range: everything is visible at once.
class RangeCursor {
 public:
  explicit RangeCursor(JsonInputRange* input) noexcept
      : at(input->Current()), end(input->End()), m_input(input) {}
  omu::result_t Fill() noexcept { return omu::errInvalidState; }
  void Finish() noexcept { m_input->Consume(at); }
  static constexpr bool kInputExpects = false;
  static constexpr omu::result_t kEndInsideArrow = omu::errNotFound;

  const char* at;
  const char* end;

 private:
  JsonInputRange* m_input;
};

// Over a stream's 512-byte buffer, refilled as the reader moves on.
class StreamCursor {
 public:
  explicit StreamCursor(JsonInputIO* input) noexcept : m_input(input) {}
  omu::result_t Fill() {
    if (at) m_input->Consume(at);
    return m_input->Window(&at, &end);
  }
  void Finish() noexcept {
    if (at) m_input->Consume(at);
  }
  static constexpr bool kInputExpects = false;
  static constexpr omu::result_t kEndInsideArrow = omu::errUnexpected;

  const char* at = nullptr;
  const char* end = nullptr;

 private:
  JsonInputIO* m_input;
};

// Over any other input, one character at a time: the window holds the
// character Peek gave, which is consumed with Get once the reader moved past it.
class InputCursor {
 public:
  explicit InputCursor(IJsonInput* input) noexcept : m_input(input) {}
  InputCursor(const InputCursor&) = delete;
  InputCursor& operator=(const InputCursor&) = delete;
  omu::result_t Fill() {
    if (m_peeked) {
      char taken = 0;
      m_input->Get(&taken);
      m_peeked = false;
    }
    const omu::result_t result = m_input->Peek(&m_char);
    if (result != omu::sOk) return result;
    m_peeked = true;
    at = &m_char;
    end = at + 1;
    return omu::sOk;
  }
  void Finish() {
    if (m_peeked && at == end) {
      char taken = 0;
      m_input->Get(&taken);
    }
    m_peeked = false;
    at = end = nullptr;
  }
  // ":" or "=>" by the input's Expect, so that its codes are the caller's.
  omu::result_t ExpectSeparator() {
    Finish();
    if (m_input->Expect(":", 1) == omu::sOk) return omu::sOk;
    return m_input->Expect("=>", 2);
  }
  static constexpr bool kInputExpects = true;

  const char* at = nullptr;
  const char* end = nullptr;

 private:
  IJsonInput* m_input;
  char m_char = 0;
  bool m_peeked = false;
};

}  // namespace json_detail
}  // namespace services
