/*
 * Writes trace lines to standard output through one channel shared by all callers. CreateInstance
 * returns the living instance with another reference or makes a new one, and the destructor clears
 * the slot so that the next call starts afresh. Creation and release use the same section, so an
 * instance whose last reference is going cannot be handed out again.
 */
#include "omu/tracer/console_channel.h"

#include <iostream>
#include <new>

#include "omu/result_codes.h"

namespace omu {
namespace {

struct ConsoleInstanceSlot {
  sync::CriticalSection section;
  tracer::ConsoleChannel* instance = nullptr;
};

// Never destroyed: the instance may be released while the process exits.
ConsoleInstanceSlot& Slot() {
  static ConsoleInstanceSlot* slot = new ConsoleInstanceSlot;
  return *slot;
}

}  // namespace

namespace tracer {

ConsoleChannel::~ConsoleChannel() {
  // Runs inside Release, under the factory's section.
  ConsoleInstanceSlot& slot = Slot();
  if (slot.instance == this) slot.instance = nullptr;
}

uint32 ConsoleChannel::Release() noexcept {
  // The section belongs to the slot, not to the channel, so the guard can still leave it after
  // Release has deleted this object.
  sync::CriticalSectionGuard guard(*m_factorySection);
  return SimpleObjectBase::Release();
}

result_t ConsoleChannel::Write(const TraceEntry& entry) {
  sync::CriticalSectionGuard guard(m_section);
  std::ostream& out = std::cout;
  if (!entry.prefix.empty()) out.write(entry.prefix.begin, static_cast<std::streamsize>(entry.prefix.size()));
  if (!entry.text.empty()) out.write(entry.text.begin, static_cast<std::streamsize>(entry.text.size()));
  out << std::endl;
  if (out.fail()) {
    // A stream in a failed state refuses all further output, so it is reset to let the next line
    // try again.
    out.clear();
    return errUnspecified;
  }
  return sOk;
}

}  // namespace tracer

result_t GenericObjectFactory<tracer::ConsoleChannel>::CreateInstance(IServiceLocator*, uint32 iid, void** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (iid != 0 && iid != OMU_UUID_OF(tracer::IChannel)) return errNoInterface;
  ConsoleInstanceSlot& slot = Slot();
  sync::CriticalSectionGuard guard(slot.section);
  if (slot.instance) {
    slot.instance->AddRef();
  } else {
    slot.instance = new (std::nothrow) tracer::ConsoleChannel(&slot.section);
    if (!slot.instance) return errOutOfMemory;
  }
  *out = static_cast<tracer::IChannel*>(slot.instance);
  return sOk;
}

}  // namespace omu
