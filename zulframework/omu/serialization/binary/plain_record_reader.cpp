#include "plain_record_reader.h"

namespace services {
namespace binary {

using omu::uint32;
using omu::uint64;
using omu::uint8;
namespace vt = omu::types;

namespace {

// The fused reader walks the bytes through pointers held in registers, [at,
// end) being the data before the current end; the BinaryInput is updated only
// when a field goes to the general decoder and when the loop ends. Every
// helper here answers false where the BinaryInput's read would fail, and then
// leaves at anywhere: the element is read again by the general path.

// A 32-bit varint, as BinaryInput::ReadVarint32 reads it.
[[gnu::always_inline]] inline bool ReadVarint32(const uint8*& at, const uint8* end, uint32* value) {
  if (end - at >= kMaxVarint32Bytes) {
    const uint32 length = DecodeVarint32(at, value);
    at += length;
    return length != 0;
  }
  // Near the end: byte by byte, the bits above the low 32 dropped.
  uint32 assembled = 0;
  for (uint32 i = 0; i < kMaxVarint32Bytes && at != end; ++i) {
    const uint32 byte = *at++;
    assembled = (assembled << 7) | (byte & 0x7F);
    if (byte < 0x80) {
      *value = assembled;
      return true;
    }
  }
  return false;
}

// A record's u32 length prefix, as ReadRecordBounds reads it: at moves behind
// it and end becomes the record's end.
template <bool kAbsoluteLengths>
[[gnu::always_inline]] inline bool ReadBounds(const uint8* data, const uint8*& at, const uint8*& end) {
  if (end - at < 4) return false;
  const uint32 length = detail::LoadU32LE(at);
  at += 4;
  if (kAbsoluteLengths) {
    if (length > static_cast<uint64>(end - data) || data + length < at) return false;
    end = data + length;
  } else {
    if (length > static_cast<uint64>(end - at)) return false;
    end = at + length;
  }
  return true;
}

// A field of one of the rarer tags, through the general decoder: where the
// field ends, null when it fails (at is passed by value so that it stays in a
// register in the loop).
[[gnu::noinline]] const uint8* DecodeOther(BinaryInput& in, const uint8* data, const uint8* at, const uint8* end,
                                           uint32 tag, void* value, bool streamMode) {
  in.MoveTo(static_cast<uint32>(at - data), static_cast<uint32>(end - data));
  return omu::Succeeded(DecodeRaw(in, tag, value, streamMode)) ? in.Current() : nullptr;
}

// The fields of one record, as ReadPlainField reads each: data that ends
// before the table leaves the remaining fields as they are.
template <bool kStreamMode>
[[gnu::always_inline]] inline bool ReadFields(BinaryInput& in, const PlannedField* field, const PlannedField* last, uint8* record,
                       const uint8* data, const uint8*& at, const uint8* end) {
  for (; field != last; ++field) {
    if (at == end) return true;
    const RoutedField& routed = field->routed;
    void* value = record + routed.entry->offset;
    switch (routed.tag) {
      case vt::vtUInt32:
      case vt::vtInt32: {
        uint32 number = 0;
        if (!ReadVarint32(at, end, &number)) return false;
        detail::StoreTo(value, number);
        break;
      }
      case vt::vtString: {
        // As detail::DecodeString.
        uint32 count = 0;
        if (!ReadVarint32(at, end, &count) || count > static_cast<uint64>(end - at)) return false;
        detail::StoreText(static_cast<vt::string_t*>(value), at, kStreamMode && count > 0 ? count - 1 : count);
        at += count;
        break;
      }
      default:
        at = DecodeOther(in, data, at, end, routed.tag, value, kStreamMode);
        if (!at) return false;
        break;
    }
  }
  return true;
}

// The loop for one form of framing, its choices fixed at compile time.
template <bool kPrefixed, bool kAbsoluteLengths, bool kStreamMode>
uint32 ReadElements(BinaryInput& in, const FieldPlan& plan, void* first, uint32 count, uint32 stride) {
  // Locals, as the stores into the records' texts may alias anything behind a reference.
  const PlannedField* const fields = plan.begin();
  const PlannedField* const fieldsEnd = plan.end();
  const uint8* const data = in.Data();
  const uint32 outerEndPosition = in.End();
  const uint8* const outerEnd = data + outerEndPosition;
  const uint8* at = in.Current();
  uint8* element = static_cast<uint8*>(first);
  uint32 read = 0;
  for (; read < count; ++read, element += stride) {
    const uint8* const start = at;
    const uint8* end = outerEnd;
    if ((kPrefixed && !ReadBounds<kAbsoluteLengths>(data, at, end)) ||
        !ReadFields<kStreamMode>(in, fields, fieldsEnd, element, data, at, end)) {
      at = start;
      break;
    }
    // Trailing fields unknown to this table are passed over.
    if (kPrefixed) at = end;
  }
  in.MoveTo(static_cast<uint32>(at - data), outerEndPosition);
  return read;
}

template <bool kPrefixed, bool kAbsoluteLengths>
uint32 ReadElementsIn(BinaryInput& in, const FieldPlan& plan, void* first, uint32 count, uint32 stride,
                      bool streamMode) {
  return streamMode ? ReadElements<kPrefixed, kAbsoluteLengths, true>(in, plan, first, count, stride)
                    : ReadElements<kPrefixed, kAbsoluteLengths, false>(in, plan, first, count, stride);
}

}  // namespace

uint32 ReadPlainElements(BinaryInput& in, const FieldPlan& plan, void* first, uint32 count, uint32 stride,
                         const PlainRecordForm& form) {
  if (!form.prefixed) return ReadElementsIn<false, false>(in, plan, first, count, stride, form.streamMode);
  return form.absoluteLengths ? ReadElementsIn<true, true>(in, plan, first, count, stride, form.streamMode)
                              : ReadElementsIn<true, false>(in, plan, first, count, stride, form.streamMode);
}

}  // namespace binary
}  // namespace services
