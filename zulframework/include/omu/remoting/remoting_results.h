// Result codes of remote calls, and the rule that maps transport failures.
//
// A call fails with errRemoteCallFailed (0x80010224) before or while its
// request reaches the other side, and with errRemoteReplyFailed (0x80010226)
// after it went through. A transport failure of the platform facility
// (0x8001xxxx) reaches the caller unchanged.
#pragma once

#include "omu/result_codes.h"

namespace omu {
namespace remoting {

constexpr result_t errRemoteCallFailed = ToResult(0x80010224);
constexpr result_t errRemoteReplyFailed = ToResult(0x80010226);

// The caller's answer to a failed send: code itself when its facility is 1,
// else errRemoteCallFailed.
constexpr result_t MapTransportFailure(result_t code) {
  return (static_cast<uint32>(code) & 0x7FFF0000u) == 0x10000u ? code : errRemoteCallFailed;
}

}  // namespace remoting
}  // namespace omu
