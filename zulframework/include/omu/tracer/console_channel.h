// omu::tracer::ConsoleChannel: writes the prefix and the text of each entry to
// standard output (std::cout), then the stream's line end with a flush. When
// the stream is then failed or bad, its state is cleared and Write answers
// 0x8000004b; else 0.
//
// One shared instance: the class-table factory (GenericObjectFactory
// specialised below) hands out the existing instance, counted, or makes one;
// the last Release destroys it and the factory makes a new one next time. The
// factory's critical section guards the instance's count, creation and
// destruction, so an AddRef through the factory and the last Release cannot
// cross. The channel's own critical section serialises writes.
#pragma once

#include "omu/object_factory.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/simple_object_base.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer/ichannel.h"

namespace omu {
namespace tracer {

class ConsoleChannel : public SimpleObjectBase<NoServiceStrategy, IChannel> {
 public:
  static constexpr uint32 kClassId = 0x45d26b24;

  uint32 Release() noexcept override;
  result_t Write(const TraceEntry& entry) override;

 private:
  friend class GenericObjectFactory<ConsoleChannel>;

  explicit ConsoleChannel(sync::CriticalSection* factorySection) : m_factorySection(factorySection) {}
  ~ConsoleChannel() override;

  sync::CriticalSection m_section;
  sync::CriticalSection* const m_factorySection;
};

}  // namespace tracer

// CreateInstance for ids 0 and IChannel: the shared instance, AddRef'd (made
// when there is none); any other id gives 0x80000001 and leaves nothing made.
template <>
class GenericObjectFactory<tracer::ConsoleChannel> : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IObjectFactory)
  result_t CreateInstance(IServiceLocator* locator, uint32 iid, void** out) override;
};

}  // namespace omu
