/*
 * Adapts a pool's thread context to the generator interface that workers use, turning exceptions
 * from its start and end callbacks into errUnexpected; without a context, the thread state is
 * null.
 */
#include "omu/threading/thread_pool1_context_generator.h"

#include "omu/result_codes.h"

namespace omu {
namespace services {

result_t ThreadPool1ContextGenerator::CreateThreadContext(void** state) {
  if (!state) return errInvalidArgument;
  try {
    *state = m_context ? m_context->OnThreadStart() : nullptr;
    return sOk;
  } catch (...) {
    return errUnexpected;
  }
}

result_t ThreadPool1ContextGenerator::DestroyThreadContext(void* state) {
  try {
    if (m_context) m_context->OnThreadEnd(state);
    return sOk;
  } catch (...) {
    return errUnexpected;
  }
}

}  // namespace services
}  // namespace omu
