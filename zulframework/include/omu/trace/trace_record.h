// omu::detail::TraceRecord: the handle of one trace statement.
//
// It holds one reference to the tracer (which may be null) for the statement's
// lifetime and asks it once for a message buffer of kInitialSize bytes at the
// statement's level. A null buffer means there is nothing to write: no tracer,
// or the level is refused. Between GetMessageBuffer and the commit by the
// TraceStream the buffer belongs to the statement. Nothing here throws.
#pragma once

#include <type_traits>

#include "omu/rtl/objptr.h"
#include "omu/tracer.h"
#include "omu/types.h"

namespace omu {
namespace detail {

class TraceRecord {
 public:
  static constexpr uint32 kInitialSize = 512;

  TraceRecord(ITracer* tracer, int level) noexcept;
  template <class I, class = std::enable_if_t<std::is_convertible<I*, ITracer*>::value>>
  TraceRecord(const objptr_t<I>& tracer, int level) noexcept : TraceRecord(tracer.Get(), level) {}
  TraceRecord(const TraceRecord&) = delete;
  TraceRecord& operator=(const TraceRecord&) = delete;

  ITracer* tracer() const noexcept { return tracer_.Get(); }
  // The message area handed out by the tracer, or null.
  char* buffer() const noexcept { return buffer_; }

  // For the statement macro: true once, and only when there is a buffer.
  bool Begin() noexcept {
    if (begun_) return false;
    begun_ = true;
    return buffer_ != nullptr;
  }

 private:
  objptr_t<ITracer> tracer_;
  char* buffer_ = nullptr;
  bool begun_ = false;
};

}  // namespace detail
}  // namespace omu
