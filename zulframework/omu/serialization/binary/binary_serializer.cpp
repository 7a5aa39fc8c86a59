// The binary serializer's interface operations: the top-level write and read
// around the walk, with header, output buffer, holders and error chains.
#include "omu/serialization/binary/binary_serializer.h"

#include <algorithm>

#include "omu/rtl/exception.h"
#include "omu/rtl/result_boundary.h"
#include "omu/serialization/errors/error_chain.h"
#include "omu/serialization/errors/serializer_error.h"

namespace services {

using binary::BinaryInput;
using binary::BinaryOutput;
using omu::Failed;
using omu::sOk;
using omu::uint16;
using omu::uint8;

namespace {

constexpr const char* kSourceFile = "binary_serializer";
constexpr omu::int32 kBadModeLine = 29;
constexpr uint32 kHeaderVersion = 1;
constexpr uint32 kStreamHeaderVersion = 2;
constexpr uint32 kHeaderTagMask = 0xFFFF;
constexpr uint32 kStreamHeaderFlagMask = 3;

// Writes one of three forms: nothing with binNoHeader, 12 bytes in stream mode (the four
// characters and two 32-bit numbers), otherwise 4 bytes holding the version and the low 16 bits of
// the flags. binNoHeader is tested first and so wins over binStreamMode.
result_t WriteHeader(BinaryOutput& out, uint32 flags) {
  if (flags & omu::binNoHeader) return sOk;
  if (flags & omu::binStreamMode) {
    result_t result = out.Write("strm", 4);
    if (!Failed(result)) result = out.WriteU32(kStreamHeaderVersion);
    // Stores the two lowest flag bits inverted: flags ending in binary 01 are written as 2.
    if (!Failed(result)) result = out.WriteU32(~flags & kStreamHeaderFlagMask);
    return result;
  }
  result_t result = out.WriteU16(kHeaderVersion);
  if (!Failed(result)) result = out.WriteU16(static_cast<uint16>(flags & kHeaderTagMask));
  return result;
}

// The version is handed back without being checked. Only the tag can reject the input, and only if
// the reader's own low 16 flag bits are not all zero; with zero, data written under any tag is
// accepted.
result_t ReadHeader(BinaryInput& in, uint32 flags, uint32* version) {
  *version = kHeaderVersion;
  // A stream-mode reader starts behind the stream-mode header.
  if (flags & (omu::binNoHeader | omu::binStreamMode)) return sOk;
  uint16 streamVersion = 0;
  uint16 tag = 0;
  result_t result = in.ReadU16(&streamVersion);
  if (!Failed(result)) result = in.ReadU16(&tag);
  if (Failed(result)) return result;
  *version = streamVersion;
  const uint32 expected = flags & kHeaderTagMask;
  return expected != 0 && expected != tag ? omu::errInvalidSignature : sOk;
}

// Positions in the input are 32-bit, so a longer range is refused before its size is narrowed. A
// null begin is accepted only for an empty range.
bool IsValidInput(const omu::const_range& input) {
  if (input.end < input.begin) return false;
  return static_cast<std::size_t>(input.end - input.begin) <= 0xFFFFFFFFu && (input.begin || input.end == input.begin);
}

bool IsValidRecord(const omu::record_holder_ref* record) {
  return record && record->get_object() && record->descriptor();
}

}  // namespace

BinarySerializer::BinarySerializer(omu::IServiceLocator* locator, omu::IStructMetaInfoRegistry* registry,
                                   uint32 mode, bool useLocatorRegistry)
    : SimpleObjectBase(locator), SerializerBase(locator, registry, useLocatorRegistry) {
  if (mode > 1) throw omu::RuntimeError(kSourceFile, kBadModeLine, u"Unsupported binary serializer mode");
}

// Common core of the write operations: header, then the record between BeginSerialize and
// EndSerialize. The caller owns the output and decides what becomes of it after a failure.
result_t BinarySerializer::WriteStream(const void* record, const SerObjDescriptor* descriptor, uint32 flags,
                                       BinaryOutput& out, omu::IErrorInfo** errorSlot) {
  result_t result = WriteHeader(out, flags);
  if (Failed(result)) return result;
  BinaryContext ctx;
  ctx.output = &out;
  ctx.flags = flags;
  ctx.errorSlot = errorSlot;
  result = BeginSerialize(ctx);
  if (Failed(result)) return result;
  // EndSerialize runs even if the record failed and has the last word on the result.
  result = EndSerialize(ctx, SerializeObject(ctx, record, descriptor));
  // Positive results are folded into sOk, so callers see either a failure or plain success.
  return Failed(result) ? result : sOk;
}

// Common core of the read operations. It fills in the outcome on failure too, as the error path of
// the header overload reports how far the read came; only an invalid range returns before that.
result_t BinarySerializer::ReadStream(const omu::const_range& input, void** record,
                                      const SerObjDescriptor** descriptor, uint32 flags,
                                      omu::IErrorInfo** errorSlot, ReadOutcome* outcome) {
  if (!IsValidInput(input)) return omu::errInvalidArgument;
  BinaryInput in(input.begin, static_cast<uint32>(input.end - input.begin));
  result_t result = ReadHeader(in, flags, &outcome->version);
  if (!Failed(result)) {
    BinaryContext ctx;
    ctx.input = &in;
    ctx.flags = flags;
    ctx.errorSlot = errorSlot;
    result = BeginDeserialize(ctx);
    if (!Failed(result)) result = EndDeserialize(ctx, DeserializeObject(ctx, record, descriptor));
  }
  // Without 0x8 the whole input belongs to the record.
  if (!Failed(result) && !(flags & omu::binNoLengthPrefix)) in.SkipToEnd();
  outcome->consumed = in.Position();
  return Failed(result) ? result : sOk;
}

result_t BinarySerializer::ReadIntoHolder(const omu::const_range& input, omu::record_holder_ref* record,
                                          uint32 flags, omu::IErrorInfo** errorSlot, ReadOutcome* outcome) {
  // Without its descriptor an existing object could not be filled, as its layout is unknown.
  if (record->get_object() && !record->descriptor()) return omu::errInvalidArgument;
  HolderHandOver read(*record, record->descriptor(), RecordAllocator());
  return ReadStream(input, read.object(), read.descriptor(), flags, errorSlot, outcome);
}

// Writes into the caller's buffer if there is one, otherwise into memory from the allocator. If
// the data outgrows the caller's buffer and an allocator is given, the pointer handed back differs
// from the one passed in, so the caller must go on with the returned one.
result_t BinarySerializer::Serialize(const omu::record_holder_ref& record, omu::IAllocator* allocator,
                                     unsigned char** buffer, uint32* size, uint32 flags) {
  return omu::ResultBoundary([&]() -> result_t {
    if (!buffer || !size || !IsValidRecord(&record)) return omu::errInvalidArgument;
    uint8* callerBuffer = *buffer;
    BinaryOutput out(allocator, callerBuffer, callerBuffer ? *size : 0,
                     !allocator && (flags & omu::binMeasureWhenTooSmall));
    const result_t result = WriteStream(record.get_object(), record.descriptor(), flags, out, nullptr);
    if (Failed(result)) return result;
    // Measuring ran to the end without storing the whole record, so the caller gets the size
    // needed and keeps its own buffer pointer.
    if (out.Overflowed()) {
      *size = out.Size();
      return omu::errBufferTooSmall;
    }
    // From here the block belongs to the caller; without this call the destructor would free
    // memory that is being handed out.
    out.Release();
    *buffer = out.Data();
    *size = out.Size();
    return sOk;
  });
}

result_t BinarySerializer::Serialize(const void* record, const SerObjDescriptor* descriptor,
                                     omu::IAllocator* allocator, unsigned char** buffer, uint32* size) {
  if (!record || !descriptor) return omu::errInvalidArgument;
  // The const_cast is needed only because the view holds a non-const pointer; the record is passed
  // on as a const reference.
  const omu::anydescrptr_t<void> view(const_cast<void*>(record), descriptor, nullptr);
  return Serialize(view, allocator, buffer, size, 0);
}

result_t BinarySerializer::Deserialize(const omu::const_range* input, omu::record_holder_ref* record,
                                       uint32* consumed, uint32 flags) {
  if (!input || !record) return omu::errInvalidArgument;
  ReadOutcome outcome;
  const result_t result = ReadIntoHolder(*input, record, flags, nullptr, &outcome);
  // The consumed count is optional and is left untouched by a failed read.
  if (!Failed(result) && consumed) *consumed = outcome.consumed;
  return result;
}

result_t BinarySerializer::Deserialize(const unsigned char* data, uint32 size, void** record,
                                       const SerObjDescriptor* descriptor) {
  return omu::ResultBoundary([&]() -> result_t {
    // An existing record needs a descriptor to say what it is; for a null one the type may come
    // from the data.
    if (!data || !record || (*record && !descriptor)) return omu::errInvalidArgument;
    return ReadIntoRawRecord(record, descriptor, [&](void** object, const SerObjDescriptor** type) {
      ReadOutcome outcome;
      return ReadStream(omu::const_range{data, data + size}, object, type, 0, nullptr, &outcome);
    });
  });
}

// On success the output range is replaced by the written bytes, which may lie in a new block from
// the allocator. On failure the range stays as it was, and the error chain, if there is one,
// records the size reached.
result_t BinarySerializer::Serialize(const omu::record_holder_ref* record, omu::IAllocator* allocator,
                                     const omu::BinaryStreamHeader* header, omu::range* output,
                                     omu::IErrorInfo** error) {
  if (!IsValidRecord(record) || !header || !output || output->end < output->begin) return omu::errInvalidArgument;
  const std::size_t capacity = static_cast<std::size_t>(output->end - output->begin);
  // An empty range counts as no buffer at all, and a capacity beyond 32 bits is cut to the largest
  // value the output can hold.
  BinaryOutput out(allocator, capacity ? output->begin : nullptr,
                   static_cast<uint32>(std::min<std::size_t>(capacity, 0xFFFFFFFFu)), false);
  ErrorChain chain(error);
  const result_t result = WriteStream(record->get_object(), record->descriptor(), header->flags, out, chain.Slot());
  if (Failed(result)) {
    if (omu::IErrorInfo* handed = chain.HandOver()) SetChainDataSize(handed, out.Size());
    return result;
  }
  out.Release();
  output->begin = out.Data();
  output->end = out.Data() + out.Size();
  return sOk;
}

result_t BinarySerializer::GetSerializedSize(const omu::record_holder_ref* record,
                                             const omu::BinaryStreamHeader* header, uint32* size,
                                             omu::IErrorInfo** error) {
  if (!IsValidRecord(record) || !header || !size) return omu::errInvalidArgument;
  // With no buffer, no allocator and measuring allowed, the whole write is only counted.
  BinaryOutput out(nullptr, nullptr, 0, true);
  ErrorChain chain(error);
  const result_t result = WriteStream(record->get_object(), record->descriptor(), header->flags, out, chain.Slot());
  if (Failed(result)) {
    if (omu::IErrorInfo* handed = chain.HandOver()) SetChainDataSize(handed, out.Size());
    return result;
  }
  *size = out.Size();
  // A nonzero size comes back together with errBufferTooSmall, so callers must take that code as
  // the normal answer here and read the size.
  return *size ? omu::errBufferTooSmall : sOk;
}

result_t BinarySerializer::Deserialize(omu::record_holder_ref* record, omu::BinaryStreamHeader* header,
                                       omu::const_range* input, omu::IErrorInfo** error) {
  if (!record || !header || !input) return omu::errInvalidArgument;
  ReadOutcome outcome;
  ErrorChain chain(error);
  const result_t result = ReadIntoHolder(*input, record, header->flags, chain.Slot(), &outcome);
  // Set before the result is looked at, so the caller learns the version even when the read
  // failed, for example on a tag that does not match.
  header->version = outcome.version;
  if (Failed(result)) {
    if (omu::IErrorInfo* handed = chain.HandOver()) SetChainDataSize(handed, outcome.consumed);
    return result;
  }
  // Cuts the range down to what was read. This shortens it only with binNoLengthPrefix, since
  // ReadStream otherwise consumes the whole input.
  input->end = input->begin + outcome.consumed;
  return sOk;
}

}  // namespace services
