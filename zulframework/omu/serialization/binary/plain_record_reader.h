// Reading records of nothing but plain values (plans with plainValues): the
// per-field decode and the length prefix that the serializer's reader of one
// such record uses, and a fused reader for a vector of them.
//
// ReadPlainElements decodes the elements in one loop, without the per-element
// walk, by the same per-field and prefix rules (32-bit numbers and narrow texts
// decoded in the loop itself, straight from the bytes), and takes an element
// only whole: it stops before the first element whose length prefix or one of
// whose fields fails, leaving the input at that element's start, so that the
// general path reads that element again and reports its failure as usual.
#pragma once

#include "field_plan.h"
#include "binary_value_codec.h"

namespace services {
namespace binary {

// A field of route Value: data that ends before the table (the current end
// reached) leaves the field as it is and answers sFalse.
inline omu::result_t ReadPlainField(BinaryInput& in, const RoutedField& field, void* record, bool streamMode) {
  if (in.AtEnd()) return omu::sFalse;
  void* value = static_cast<omu::uint8*>(record) + field.entry->offset;
  if (field.tag == omu::types::vtUInt32 || field.tag == omu::types::vtInt32) {
    omu::uint32 number = 0;
    const omu::result_t result = in.ReadVarint32(&number);
    if (omu::Succeeded(result)) detail::StoreTo(value, number);
    return result;
  }
  return DecodeRaw(in, field.tag, value, streamMode);
}

// Reads a record's u32 length prefix into *end, the record's end in the
// stream (the prefix holds the end itself with absolute lengths, else the
// byte count behind it); the end may not lie past the current end.
inline omu::result_t ReadRecordBounds(BinaryInput& in, bool absoluteLengths, omu::uint32* end) {
  omu::uint32 length = 0;
  const omu::result_t result = in.ReadU32(&length);
  if (omu::Failed(result)) return result;
  const omu::uint64 recordEnd = absoluteLengths ? length : omu::uint64{in.Position()} + length;
  // A record may not reach past the one that holds it (nor past the input).
  if (recordEnd > in.End()) return omu::errOutOfSpace;
  if (recordEnd < in.Position()) return omu::errUnspecified;
  *end = static_cast<omu::uint32>(recordEnd);
  return omu::sOk;
}

// How the records of one stream are framed.
struct PlainRecordForm {
  bool prefixed;         // a length prefix before each record's fields
  bool absoluteLengths;  // the prefix holds the record's end offset
  bool streamMode;
};

// Reads up to count records of plan's type laid out every stride bytes from
// first; returns how many were read whole (the first ones), the input being
// behind them. REQUIRES: plan.plainValues; first points to count records.
omu::uint32 ReadPlainElements(BinaryInput& in, const FieldPlan& plan, void* first, omu::uint32 count,
                              omu::uint32 stride, const PlainRecordForm& form);

}  // namespace binary
}  // namespace services
