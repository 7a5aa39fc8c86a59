// Where the JSON reader takes its characters and the writer puts them.
//
// services::IJsonInput: Get and Peek give the next character (0x8000006a at the
// end of input); Skip consumes every following character among the first count
// of set; ReadUntil appends to text until a character of set is met (appended
// and consumed only with include) and returns 0, or 1 when the input ended
// first; Expect consumes count characters when the input continues with exactly
// them, else 0x8000004c and nothing consumed.
//
// services::IJsonOutput: every operation returns the number of characters
// written; a writer clears Good() whenever fewer were written than asked.
#pragma once

#include "omu/fileio/iio.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/types/basic_string.h"

namespace services {

class IJsonInput {
 public:
  virtual ~IJsonInput() = default;
  virtual omu::result_t Get(char* c) = 0;
  virtual omu::result_t Peek(char* c) = 0;
  virtual omu::result_t Skip(const char* set, omu::uint32 count) = 0;
  virtual omu::result_t ReadUntil(omu::types::string_t* text, bool include, const char* set, omu::uint32 count) = 0;
  virtual omu::result_t Expect(const char* text, omu::uint32 count) = 0;
};

class IJsonOutput {
 public:
  virtual ~IJsonOutput() = default;
  virtual omu::uint32 Put(char c) = 0;
  virtual omu::uint32 Put(char16_t c) = 0;
  virtual omu::uint32 Fill(omu::uint32 count, char c) = 0;
  virtual omu::uint32 Fill(omu::uint32 count, char16_t c) = 0;
  virtual omu::uint32 Write(const char* data, omu::uint32 count) = 0;
  virtual omu::uint32 Write(const char16_t* data, omu::uint32 count) = 0;

  bool Good() const noexcept { return m_good; }
  void SetBad() noexcept { m_good = false; }

 private:
  bool m_good = true;
};

// Input over the caller's pair {current, end}; consuming advances *current.
class JsonInputRange final : public IJsonInput {
 public:
  // REQUIRES: *current and end stay valid while the input is used.
  JsonInputRange(const char** current, const char* end) : m_current(current), m_end(end) {}

  omu::result_t Get(char* c) override;
  omu::result_t Peek(char* c) override;
  omu::result_t Skip(const char* set, omu::uint32 count) override;
  omu::result_t ReadUntil(omu::types::string_t* text, bool include, const char* set, omu::uint32 count) override;
  omu::result_t Expect(const char* text, omu::uint32 count) override;

  bool AtEnd() const noexcept { return *m_current == m_end; }
  omu::uint32 Left() const noexcept { return static_cast<omu::uint32>(m_end - *m_current); }
  // The unread characters [Current(), End()); Consume moves past those before
  // to (REQUIRES: Current() <= to <= End()).
  const char* Current() const noexcept { return *m_current; }
  const char* End() const noexcept { return m_end; }
  void Consume(const char* to) noexcept { *m_current = to; }
  void Reset(const char** current, const char* end) noexcept {
    m_current = current;
    m_end = end;
  }

 private:
  // The membership table of the last stop set a scan used (the reader asks
  // with the same few sets again and again).
  class StopTable {
   public:
    const bool* For(const char* set, omu::uint32 count);

   private:
    const char* m_set = nullptr;
    omu::uint32 m_count = 0;
    bool m_member[256] = {};
  };

  const char** m_current;
  const char* m_end;
  StopTable m_stops;
};

// Input over an omu::IIO (held referenced) read through a 512-byte buffer from
// the stream's position. An empty buffer is refilled with one Read; a failed
// Read is returned; 0 bytes read is the end of input. Skip and ReadUntil go on
// across refills; Expect compares piece by piece across refills and gives
// 0x80000040 when the input ends inside the text (what it matched so far is
// consumed then).
class JsonInputIO final : public IJsonInput {
 public:
  static constexpr omu::uint32 kBufferSize = 512;

  explicit JsonInputIO(omu::IIO* stream) : m_stream(stream), m_range(&m_current, m_current) {}

  omu::result_t Get(char* c) override;
  omu::result_t Peek(char* c) override;
  omu::result_t Skip(const char* set, omu::uint32 count) override;
  omu::result_t ReadUntil(omu::types::string_t* text, bool include, const char* set, omu::uint32 count) override;
  omu::result_t Expect(const char* text, omu::uint32 count) override;

  // The buffered unread characters in [*begin, *end), refilled first when none
  // are left: 0, 0x8000006a at the end of input, or the read's failure.
  omu::result_t Window(const char** begin, const char** end);
  // Moves past the buffered characters before to (REQUIRES: within the window).
  void Consume(const char* to) noexcept { m_current = to; }

 private:
  // Refills an empty buffer: 0 with data, 0x8000006a at the end, or the read's
  // failure.
  omu::result_t Fill();

  omu::objptr_t<omu::IIO> m_stream;
  char m_buffer[kBufferSize];
  const char* m_current = m_buffer;
  JsonInputRange m_range;
};

// Output appended to a string: JsonOutput<string_t> and JsonOutput<u16string_t>.
template <class String>
class JsonOutput;

// A char16_t is written only when it is one byte in the multibyte text (UTF-8:
// below 0x80).
template <>
class JsonOutput<omu::types::string_t> final : public IJsonOutput {
 public:
  // REQUIRES: target outlives the output.
  explicit JsonOutput(omu::types::string_t* target) : m_target(target) {}
  omu::uint32 Put(char c) override;
  omu::uint32 Put(char16_t c) override;
  omu::uint32 Fill(omu::uint32 count, char c) override;
  omu::uint32 Fill(omu::uint32 count, char16_t c) override;
  omu::uint32 Write(const char* data, omu::uint32 count) override;
  omu::uint32 Write(const char16_t* data, omu::uint32 count) override;

 private:
  omu::types::string_t* m_target;
};

// A char is written only when it is a character of its own in the multibyte
// text (UTF-8: below 0x80).
template <>
class JsonOutput<omu::types::u16string_t> final : public IJsonOutput {
 public:
  // REQUIRES: target outlives the output.
  explicit JsonOutput(omu::types::u16string_t* target) : m_target(target) {}
  omu::uint32 Put(char c) override;
  omu::uint32 Put(char16_t c) override;
  omu::uint32 Fill(omu::uint32 count, char c) override;
  omu::uint32 Fill(omu::uint32 count, char16_t c) override;
  omu::uint32 Write(const char* data, omu::uint32 count) override;
  omu::uint32 Write(const char16_t* data, omu::uint32 count) override;

 private:
  omu::types::u16string_t* m_target;
};

}  // namespace services
