/*
 * Turns failed checks and explicit error reports into thrown HostError exceptions. Both entry
 * points convert their raw pointers to owned strings first, so the exception does not depend on
 * the caller's buffers.
 */
#include "qvmxstd2/qvmxstd2.h"

#include <string>

namespace {

// A null pointer becomes an empty string, since constructing std::string from null is undefined.
std::string Narrow(const char* text) { return text ? std::string(text) : std::string(); }

// The module name arrives as UTF-16; the error keeps it as UTF-8. An unpaired
// surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    std::uint32_t cp = *p;
    // Reading p[1] stays in bounds, as it is at worst the terminator, which fails the range test.
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step skips its
    // second half.
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

void QVSTD_Check(bool condition, const char* expression, const char* file, int line) {
  if (condition) return;
  throw qvmxstd2::HostError("QVSTD", qvmxstd2::kCheckFailedCode, Narrow(expression), Narrow(file),
                            line);
}

// Passes no expression, so the message leaves out the quoted part; the two arguments are carried
// but not printed.
void QVERR_throwError(const char16_t* module, int code, const char* file, int line,
                      std::uint32_t argument1, std::uint32_t argument2) {
  throw qvmxstd2::HostError(Utf16ToUtf8(module), code, std::string(), Narrow(file), line,
                            argument1, argument2);
}
