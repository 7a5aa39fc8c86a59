// A value converter for storage tests: a uint32 is written as "<", its decimal
// digits, padding fill characters and ">"; any text beginning with '<' reads
// back as the number after it. Text that does not fit the buffer a storage
// offers first makes the storage ask again with the size it is told, so the
// padding decides whether the second call happens. Counts the ToText calls and
// keeps the last text handed to FromText.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "omu/result_codes.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/serialization/storage/istorage_value_converter.h"
#include "omu/types/variant.h"

namespace storage_test {

class AngleTextConverter : public omu::IStorageValueConverter {
 public:
  // refusal: what FromText answers for text that does not begin with '<'.
  AngleTextConverter(std::size_t padding, char fill, omu::result_t refusal)
      : m_padding(padding), m_fill(fill), m_refusal(refusal) {}

  omu::result_t ToText(const omu::types::variant_t* value, char* buffer, omu::uint32* size) override {
    ++toTextCalls;
    const std::string text = "<" + std::to_string(value->as<omu::uint32>()) + std::string(m_padding, m_fill) + ">";
    if (*size < text.size() + 1) {
      *size = static_cast<omu::uint32>(text.size() + 1);
      return omu::errBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return omu::sOk;
  }
  omu::result_t FromText(const char* text, omu::uint32 length, omu::types::variant_t* value) override {
    lastText.assign(text, length);
    if (length < 2 || text[0] != '<') return m_refusal;
    value->assign(static_cast<omu::uint32>(std::strtoul(lastText.c_str() + 1, nullptr, 10)));
    return omu::sOk;
  }

  // This converter as the option argument of SetValue and GetValue.
  omu::storage_option_t option() {
    return reinterpret_cast<omu::storage_option_t>(static_cast<omu::IStorageValueConverter*>(this));
  }

  int toTextCalls = 0;
  std::string lastText;

 private:
  std::size_t m_padding;
  char m_fill;
  omu::result_t m_refusal;
};

}  // namespace storage_test
