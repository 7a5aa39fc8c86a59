/*
 * Keeps recent trace text in one memory block laid out as header, text and trailer, which can be
 * found in a dump. Write appends lines and, when the text area is full, slides the newest half to
 * the front. SetSize moves the text to a new block. Both work under m_section, while GetSize and
 * GetBuffer take no lock and read the two values that Publish stores.
 */
#include "omu/tracer/memory_channel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "omu/result_codes.h"
#include "omu/tracer/memory_trace_block.h"

namespace omu {
namespace tracer {
namespace {

namespace mb = memory_block;

// The process keeps the marker and the magic only masked, so that a search of
// a dump for them finds the blocks and not this copy. Masked once, on the
// first header; every header unmasks its own bytes.
constexpr uint8 kMask = 0xa7;
char gMarker[mb::kMarkerSize + 1] = "This is memory trace (omu::trace::MemoryChannel)";
uint8 gMagic[mb::kMagicSize] = {mb::kMagic[0], mb::kMagic[1], mb::kMagic[2], mb::kMagic[3]};
static_assert(sizeof(gMarker) == mb::kMarkerSize + 1, "the marker is 48 characters");

// A second pass of the XOR would bring back the plain bytes, so channels built at the same time on
// several threads must share one pass.
void MaskStaticCopiesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < mb::kMarkerSize; ++i) gMarker[i] = static_cast<char>(gMarker[i] ^ kMask);
    for (uint8& byte : gMagic) byte = static_cast<uint8>(byte ^ kMask);
  });
}

constexpr std::size_t BlockSize(uint32 size) { return static_cast<std::size_t>(size) + mb::kHeaderSize; }

}  // namespace

MemoryChannel::MemoryChannel(IServiceLocator* locator)
    : ObjectRootEx(locator),
      m_size(kInitialSize),
      m_block(BlockSize(kInitialSize), Allocator<uint8>(GetAllocator())) {
  WriteHeader(m_block.data());
  WriteTrailer();
  Publish();
}

MemoryChannel::~MemoryChannel() {
  // A freed block must not be found as a live one.
  std::memset(m_block.data(), 0, mb::kHeaderSize);
}

void MemoryChannel::WriteHeader(uint8* block) noexcept {
  MaskStaticCopiesOnce();
  std::memset(block, 0, mb::kHeaderSize);
  const uint64 address = reinterpret_cast<std::uintptr_t>(static_cast<IChannel*>(this));
  for (std::size_t i = 0; i < 8; ++i) block[mb::kAddressOffset + i] = static_cast<uint8>(address >> (8 * i));
  for (std::size_t i = 0; i < mb::kMarkerSize; ++i) {
    block[mb::kMarkerOffset + i] = static_cast<uint8>(static_cast<uint8>(gMarker[i]) ^ kMask);
  }
  for (std::size_t i = 0; i < mb::kMagicSize; ++i) block[mb::kMagicOffset + i] = static_cast<uint8>(gMagic[i] ^ kMask);
}

void MemoryChannel::WriteTrailer() noexcept {
  // Near the end of the text area the trailer is cut to the room left, down to nothing when the
  // text fills it.
  const std::size_t room = m_size - m_length;
  std::memcpy(m_block.data() + mb::kHeaderSize + m_length, mb::kTrailer, std::min(room, mb::kTrailerSize));
}

void MemoryChannel::Publish() noexcept {
  m_publishedData.store(m_block.data() + mb::kHeaderSize, std::memory_order_release);
  m_publishedSize.store(m_size, std::memory_order_release);
}

result_t MemoryChannel::Write(const TraceEntry& entry) {
  const uint64 prefixSize = entry.prefix.begin ? entry.prefix.size() : 0;
  const uint64 textSize = entry.text.begin ? entry.text.size() : 0;
  const uint64 need = prefixSize + textSize + 2;
  sync::CriticalSectionGuard guard(m_section);
  // A line of at most half the area is sure to fit after the slide below: of 1000 bytes, 500 are
  // kept and 500 become free.
  if (need > m_size / 2) return errBufferTooSmall;
  uint8* data = m_block.data() + mb::kHeaderSize;
  if (m_length + need > m_size) {
    const uint32 keep = m_size / 2;
    // With 1000 bytes, 900 used and 150 needed, bytes 400 to 899 move to the front and the new
    // line ends at 650. Source and target may overlap, hence memmove; the cut can fall inside a
    // line.
    std::memmove(data, data + (m_length - keep), keep);
    m_length = keep;
    std::memset(data + keep, 0, m_size - keep);
  }
  uint8* out = data + m_length;
  if (prefixSize) std::memcpy(out, entry.prefix.begin, static_cast<std::size_t>(prefixSize));
  if (textSize) std::memcpy(out + prefixSize, entry.text.begin, static_cast<std::size_t>(textSize));
  out[need - 2] = '\r';
  out[need - 1] = '\n';
  m_length += static_cast<uint32>(need);
  WriteTrailer();
  return sOk;
}

result_t MemoryChannel::SetSize(uint32 size) {
  sync::CriticalSectionGuard guard(m_section);
  if (size == m_size) return sOk;
  // The new block is made whole before anything changes, so a failed
  // allocation leaves the channel as it was.
  types::vector_t<uint8> block(m_block.get_allocator());
  try {
    block.resize(BlockSize(size));
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  // Shrinking below the text keeps the newest part, half the new size long: 600 bytes of text in
  // an area cut to 400 leave the last 200, with room for more lines.
  const uint32 length = size < m_length ? size / 2 : m_length;
  const uint8* text = m_block.data() + mb::kHeaderSize + (m_length - length);
  std::memcpy(block.data() + mb::kHeaderSize, text, length);
  WriteHeader(block.data());
  std::memset(m_block.data(), 0, mb::kHeaderSize);
  // The old block is freed on return, so a pointer got earlier from GetBuffer is good only up to
  // here.
  m_block.swap(block);
  m_size = size;
  m_length = length;
  WriteTrailer();
  Publish();
  return sOk;
}

result_t MemoryChannel::GetSize(uint32* size) {
  if (!size) return errInvalidArgument;
  *size = m_publishedSize.load(std::memory_order_acquire);
  return sOk;
}

result_t MemoryChannel::GetBuffer(void** data) {
  if (!data) return errInvalidArgument;
  *data = m_publishedData.load(std::memory_order_acquire);
  return sOk;
}

}  // namespace tracer
}  // namespace omu
