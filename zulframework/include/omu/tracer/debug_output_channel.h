// omu::tracer::DebugOutputChannel: passes each entry as one text of prefix,
// text and a line feed to OutputDebugStringA (on this platform standard error
// or a hook, win32/debug_output.h). Always answers 0.
//
// Lives on the ordinary heap (Object<DebugOutputChannel, SimpleObjectFactory>),
// also when made through the class table, and needs no locator. A critical
// section serialises writes.
#pragma once

#include "omu/object_factory.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer/ichannel.h"

namespace omu {
namespace tracer {

class DebugOutputChannel : public IChannel, public ObjectRootEx<NoServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x9e242d65;

  OMU_INTERFACE_MAP(IChannel)

  result_t Write(const TraceEntry& entry) override;

 private:
  sync::CriticalSection m_section;
};

}  // namespace tracer

// Class-table creation: a new heap DebugOutputChannel queried for iid.
template <>
class GenericObjectFactory<tracer::DebugOutputChannel> : public IObjectFactory,
                                                         public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IObjectFactory)
  result_t CreateInstance(IServiceLocator* locator, uint32 iid, void** out) override;
};

}  // namespace omu
