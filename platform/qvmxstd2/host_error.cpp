/*
 * Composes an error's message once, at construction, and stores it with the failure's facts in one
 * constant block behind a shared pointer. The accessors only read that block, so the references
 * and the what() pointer they return stay valid only while something still holds it. DescribeCode
 * supplies the wording for the numeric code.
 */
#include "qvmxstd2/host_error.h"

#include <utility>

namespace qvmxstd2 {

struct HostError::Details {
  std::string module;
  int code;
  std::string expression;
  std::string file;
  int line;
  std::uint32_t argument1;
  std::uint32_t argument2;
  std::string text;
};

namespace {

std::string ComposeText(const std::string& module, int code, const std::string& expression,
                        const std::string& file, int line) {
  std::string text = module + " error " + std::to_string(code) + " (" + DescribeCode(code) + ")";
  if (!expression.empty()) text += ": '" + expression + "'";
  text += " at " + file + "(" + std::to_string(line) + ")";
  return text;
}

}  // namespace

HostError::HostError(std::string module, int code, std::string expression, std::string file,
                     int line, std::uint32_t argument1, std::uint32_t argument2) {
  // Must come before the block is built: the next statement moves the strings away, and the text
  // needs them intact.
  std::string text = ComposeText(module, code, expression, file, line);
  m_details = std::make_shared<const Details>(Details{std::move(module), code,
                                                      std::move(expression), std::move(file), line,
                                                      argument1, argument2, std::move(text)});
}

HostError::~HostError() = default;

const char* HostError::what() const noexcept { return m_details->text.c_str(); }
const std::string& HostError::module() const noexcept { return m_details->module; }
int HostError::code() const noexcept { return m_details->code; }
const std::string& HostError::expression() const noexcept { return m_details->expression; }
const std::string& HostError::file() const noexcept { return m_details->file; }
int HostError::line() const noexcept { return m_details->line; }
std::uint32_t HostError::argument1() const noexcept { return m_details->argument1; }
std::uint32_t HostError::argument2() const noexcept { return m_details->argument2; }

// Returns string literals, so the result needs no freeing and nothing here can throw.
const char* DescribeCode(int code) noexcept {
  switch (code) {
    case kCheckFailedCode:
      return "argument check failed";
    case 1185:
      return "object does not exist";
    case 1193:
      return "object already exists";
    default:
      return "unknown error";
  }
}

}  // namespace qvmxstd2
