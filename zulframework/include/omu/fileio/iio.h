// omu::IIO: a file-like byte stream with a position (read, write, seek, size).
//
// Offsets and sizes are 64-bit; one Read or Write moves at most 4 GiB - 1 bytes.
// Every failure is a result code; the stream stays usable after one. Calls on one
// object are serialised by its user (no lock); the reference count is atomic.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

// Origins of IIO::Seek.
namespace io_seek_method {
constexpr uint32 Begin = 0;
constexpr uint32 Current = 1;
constexpr uint32 End = 2;
}  // namespace io_seek_method

struct IIO : IObject {
  OMU_INTERFACE_ID(0x0000000a);

  // Slot 3: reads up to size bytes at the position; 0 and *read = bytes read
  // (fewer than size only at the end of the stream). On failure *read is kept.
  // REQUIRES: buffer not null when size > 0.
  virtual result_t Read(void* buffer, uint32 size, uint32* read) = 0;
  // Slot 4: writes size bytes at the position; 0 and *written = bytes written.
  virtual result_t Write(const void* buffer, uint32 size, uint32* written) = 0;
  // Slot 5: moves the position by offset from origin (io_seek_method); any other
  // origin gives 0x80000046 and leaves the position. *position (when not null)
  // receives the new position.
  virtual result_t Seek(uint32 origin, int64 offset, uint64* position) = 0;
  // Slot 6: the position. REQUIRES: position not null (else 0x80000046).
  virtual result_t GetPosition(uint64* position) = 0;
  // Slot 7: the stream's size. REQUIRES: size not null (else 0x80000046).
  virtual result_t GetSize(uint64* size) = 0;
  // Slot 8: cuts or extends the stream to size and leaves the position at its end.
  virtual result_t SetSize(uint64 size) = 0;
  // Slot 9: writes buffered data through to the medium.
  virtual result_t Flush() = 0;

 protected:
  ~IIO() = default;
};

}  // namespace omu
