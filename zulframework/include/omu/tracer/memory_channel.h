// omu::tracer::MemoryChannel: keeps the most recent trace lines in a block of
// process memory behind a 64-byte header (omu/tracer/memory_trace_block.h)
// that lets a memory dump or a debugger find it.
//
// Each entry's prefix + text + CR LF is appended to the data area (0x20000
// bytes at creation); an entry needing more than half the area is refused
// with 0x80000044. When the area is full, the newest half of the text moves
// to its start (lines cut there stay cut) and the rest is zeroed. The trailer
// always follows the last line.
//
// Created through the class table; the object and its block take their
// memory from the locator's allocator. One critical section serialises Write and
// SetSize; GetSize and GetBuffer read without it. The channel owns the block.
#pragma once

#include <atomic>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/imemory_channel_configurator.h"
#include "omu/types/vector.h"

namespace omu {
namespace tracer {

class MemoryChannel : public IChannel,
                      public IMemoryChannelConfigurator,
                      public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0xd175b2a3;
  static constexpr uint32 kInitialSize = 0x20000;

  OMU_INTERFACE_MAP(IChannel, IMemoryChannelConfigurator)

  // Throws std::bad_alloc when the block cannot be allocated, or when the
  // locator offers no allocator.
  explicit MemoryChannel(IServiceLocator* locator);
  ~MemoryChannel() override;

  result_t Write(const TraceEntry& entry) override;

  result_t SetSize(uint32 size) override;
  result_t GetSize(uint32* size) override;
  result_t GetBuffer(void** data) override;

 private:
  // The address, marker and magic into the first 64 bytes of block.
  void WriteHeader(uint8* block) noexcept;
  // The trailer after the text, cut at the data area's end. Under the section.
  void WriteTrailer() noexcept;
  void Publish() noexcept;

  uint32 m_size;
  types::vector_t<uint8> m_block;
  uint32 m_length = 0;
  sync::CriticalSection m_section;
  // Mirrors of size and data-area address for the readers without the lock.
  std::atomic<uint32> m_publishedSize;
  std::atomic<uint8*> m_publishedData;
};

}  // namespace tracer
}  // namespace omu
