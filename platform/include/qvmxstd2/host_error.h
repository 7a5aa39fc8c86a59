// qvmxstd2::HostError: the one error that the base library raises.
//
// QVSTD_Check (for a failed check) and QVERR_throwError throw it. It carries the
// error module (for example "QVSTD"), the code, the checked expression (empty when
// the error does not come from a check), the source file and line of the caller,
// and the two argument words of QVERR_throwError (0 for a check). what() reads
//   QVSTD error 1193 (object already exists) at zulserver_api.cpp(45)
//   QVSTD error 87 (argument check failed): 'nTcpPort' at zulserver.cpp(30)
// Copies share their immutable details, so copying never throws. The type and its
// type information are exported: a host catches it by type across the library
// boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "qvmxstd2/export.h"

namespace qvmxstd2 {

// The code that a failed QVSTD_Check raises under the module "QVSTD".
constexpr int kCheckFailedCode = 87;

class QVMXSTD2_API HostError : public std::exception {
 public:
  HostError(std::string module, int code, std::string expression, std::string file, int line,
            std::uint32_t argument1 = 0, std::uint32_t argument2 = 0);
  ~HostError() override;

  const char* what() const noexcept override;

  const std::string& module() const noexcept;
  int code() const noexcept;
  // The checked expression's text; empty for an error raised by QVERR_throwError.
  const std::string& expression() const noexcept;
  const std::string& file() const noexcept;
  int line() const noexcept;
  std::uint32_t argument1() const noexcept;
  std::uint32_t argument2() const noexcept;

 private:
  struct Details;
  std::shared_ptr<const Details> m_details;
};

// The text of a code of the module "QVSTD" as what() shows it; "unknown error"
// for a code without one.
QVMXSTD2_API const char* DescribeCode(int code) noexcept;

}  // namespace qvmxstd2
