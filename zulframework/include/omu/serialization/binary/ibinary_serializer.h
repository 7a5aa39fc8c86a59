// The binary serializer's interfaces: a described record to the binary stream
// format and back.
//
// omu::IBinarySerializer reports failures by result code only;
// omu::IBinarySerializer2 (the face the factory hands out) adds error objects,
// an explicit stream header and a size query. Records are handed over in
// holders (omu::anydescrptr_t of any type, seen as its common base): a holder
// with a record is written or filled in place; an empty one being read receives
// a record created from the serializer's allocator, with its descriptor and that
// allocator, so that the holder owns it.
//
// Flags (one 32-bit word per call):
//   0x8       no length prefix on any record, no skipping of unread record data
//   0x10      no header is written or read
//   0x100     IBinarySerializer::Serialize without allocator: a buffer too small
//             is measured to the end and reported as 0x80000044 with the size
//   0x100000  the top-level record is length-prefixed too, and every length
//             prefix holds the absolute end offset of its record
//   0x200000  stream mode: the "strm" header and zero-terminated string forms
//   0x1, 0x2  recorded, inverted, in the stream-mode header only
#pragma once

#include "omu/allocator.h"
#include "omu/rtl/iobject.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/errors/ierror_info.h"

namespace omu {

constexpr uint32 binNoLengthPrefix = 0x8;
constexpr uint32 binNoHeader = 0x10;
constexpr uint32 binMeasureWhenTooSmall = 0x100;
constexpr uint32 binAbsoluteLengths = 0x100000;
constexpr uint32 binStreamMode = 0x200000;

// A run of bytes [begin, end).
template <class Byte>
struct basic_range {
  Byte* begin;
  Byte* end;
};
// An output buffer: begin == end gives none.
using range = basic_range<unsigned char>;
// Input bytes.
using const_range = basic_range<const unsigned char>;

using record_holder_ref = detail::AnyDescrPtrBase;

struct BinaryStreamHeader {
  // Writing: the flags. Reading: the flags, which also give the expected header
  // tag (0 accepts any tag).
  uint32 flags;
  // Reading: the stream's version (1 when no header was read).
  uint32 version;
};

struct IBinarySerializer : IObject {
  OMU_INTERFACE_ID(0x239fc1db);

  // Slot 3: *buffer/*size give the caller's buffer and capacity (null/0: none).
  // On success *buffer holds the stream (the caller's block, or a new one from
  // allocator that the caller then owns) and *size its length. Measured
  // (flag 0x100): 0x80000044, *size the size needed, *buffer unchanged. On
  // failure neither changes. A null buffer pointer gives 0x80000046.
  virtual result_t Serialize(const record_holder_ref& record, IAllocator* allocator, unsigned char** buffer,
                             uint32* size, uint32 flags) = 0;
  // Slot 4: slot 3 over the record with flags 0.
  virtual result_t Serialize(const void* record, const SerObjDescriptor* descriptor, IAllocator* allocator,
                             unsigned char** buffer, uint32* size) = 0;
  // Slot 5: reads input into the holder (filled in place, or created when
  // empty; the holder's descriptor, when set, is the expected type);
  // *consumed = bytes consumed.
  virtual result_t Deserialize(const const_range* input, record_holder_ref* record, uint32* consumed,
                               uint32 flags) = 0;
  // Slot 6: slot 5 with flags 0 over data..data + size; *record is filled in
  // place, or receives the record created (from the serializer's allocator).
  // A null data pointer gives 0x80000046.
  virtual result_t Deserialize(const unsigned char* data, uint32 size, void** record,
                               const SerObjDescriptor* descriptor) = 0;

 protected:
  ~IBinarySerializer() = default;
};

struct IBinarySerializer2 : IObject {
  OMU_INTERFACE_ID(0x08c25a9c);

  // Slot 3: output gives the caller's buffer (begin == end: none); without
  // allocator a buffer too small fails with 0x80000044. On success output is
  // {stream begin, stream end} (a new block from allocator when the caller's
  // was missing or too small; the caller then owns it). On failure *error (when
  // error is not null) receives the error chain.
  virtual result_t Serialize(const record_holder_ref* record, IAllocator* allocator,
                             const BinaryStreamHeader* header, range* output, IErrorInfo** error) = 0;
  // Slot 4: *size = bytes the stream needs; 0x80000044 whenever that is not 0.
  virtual result_t GetSerializedSize(const record_holder_ref* record, const BinaryStreamHeader* header,
                                     uint32* size, IErrorInfo** error) = 0;
  // Slot 5: as IBinarySerializer slot 5 with header->flags; header->version
  // receives the stream's version; input->end becomes input->begin + consumed.
  virtual result_t Deserialize(record_holder_ref* record, BinaryStreamHeader* header, const_range* input,
                               IErrorInfo** error) = 0;

 protected:
  ~IBinarySerializer2() = default;
};

}  // namespace omu
