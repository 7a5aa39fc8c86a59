// services::ErrorChain: the error chain of one top-level serializer call. The
// walk collects errors into Slot(); on failure the chain is handed to the
// caller's out-parameter, otherwise it is released with the ErrorChain.
#pragma once

#include "omu/serialization/errors/ierror_info.h"

namespace services {

class ErrorChain {
 public:
  // callerSlot: the caller's out-parameter, or null when it wants no errors.
  explicit ErrorChain(omu::IErrorInfo** callerSlot) : m_callerSlot(callerSlot) {}
  ~ErrorChain() {
    if (m_chain) m_chain->Release();
  }
  ErrorChain(const ErrorChain&) = delete;
  ErrorChain& operator=(const ErrorChain&) = delete;

  // Where the walk collects errors; null when the caller wants none.
  omu::IErrorInfo** Slot() { return m_callerSlot ? &m_chain : nullptr; }

  // Hands the collected chain to the caller; returns it (null when empty).
  omu::IErrorInfo* HandOver() {
    omu::IErrorInfo* chain = m_chain;
    if (chain) {
      *m_callerSlot = chain;
      m_chain = nullptr;
    }
    return chain;
  }

  // Hands the chain over when result is a failure; returns result.
  omu::result_t Finish(omu::result_t result) {
    if (omu::Failed(result)) HandOver();
    return result;
  }

 private:
  omu::IErrorInfo** m_callerSlot;
  omu::IErrorInfo* m_chain = nullptr;
};

}  // namespace services
