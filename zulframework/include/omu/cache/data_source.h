// omu::IDataSource: a random-access byte source (a file, a device, a cache in
// front of either).
//
// Read fills the space {begin, end} of *buffer from position and moves
// buffer->end to the end of what it filled; reading at or past the size gives
// 0 bytes and 0. Write stores the bytes {begin, end} of *data at position,
// growing the size when it ends past it. SetSize and GetSize set and read the
// source's size; Flush makes written bytes durable. Callers own the buffers.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct ByteRange {
  uint8* begin;
  uint8* end;
};

struct IDataSource : IObject {
  OMU_INTERFACE_ID(0xda9951fc);

  virtual result_t Read(uint64 position, ByteRange* buffer) = 0;
  virtual result_t Write(uint64 position, const ByteRange* data) = 0;
  virtual result_t Flush() = 0;
  virtual result_t GetSize(uint64* size) = 0;
  virtual result_t SetSize(uint64 size) = 0;

 protected:
  ~IDataSource() = default;
};

}  // namespace omu
