// The interfaces every trace channel offers.
//
// IChannel::Write outputs one entry (or passes it on); the entry and its
// ranges are only valid during the call. Channels serialise their own output
// and may be called from any thread at once. IChannelFlusher pushes what a
// file channel has written to the system.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/tracer/trace_entry.h"

namespace omu {
namespace tracer {

struct IChannel : IObject {
  OMU_INTERFACE_ID(0x029286c5);

  // Slot 3: 0 when written; 1 when there is nowhere to write; a failure code
  // otherwise.
  virtual result_t Write(const TraceEntry& entry) = 0;

 protected:
  ~IChannel() = default;
};

struct IChannelFlusher : IObject {
  OMU_INTERFACE_ID(0x3a7fdea9);

  // Slot 3: 0x8000006a with no open file; the mapped system error when the
  // flush fails.
  virtual result_t Flush() = 0;

 protected:
  ~IChannelFlusher() = default;
};

}  // namespace tracer
}  // namespace omu
