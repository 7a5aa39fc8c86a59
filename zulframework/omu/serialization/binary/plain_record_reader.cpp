#include "plain_record_reader.h"

namespace services {
namespace binary {

using omu::uint32;
using omu::uint8;

namespace {

// One record whole, as the serializer's reader of one plain-value record reads
// it when nothing fails; false at the first failure, the input then being
// anywhere within the record and its end the record's.
inline bool ReadWholeRecord(BinaryInput& in, const FieldPlan& plan, void* record, const PlainRecordForm& form) {
  const uint32 outerEnd = in.End();
  if (form.prefixed) {
    uint32 end = 0;
    if (omu::Failed(ReadRecordBounds(in, form.absoluteLengths, &end))) return false;
    in.SetEnd(end);
  }
  for (const PlannedField& field : plan) {
    if (omu::Failed(ReadPlainField(in, field.routed, record, form.streamMode))) return false;
  }
  if (form.prefixed) {
    // Trailing fields unknown to this table are passed over.
    in.SkipToEnd();
    in.SetEnd(outerEnd);
  }
  return true;
}

}  // namespace

uint32 ReadPlainElements(BinaryInput& in, const FieldPlan& plan, void* first, uint32 count, uint32 stride,
                         const PlainRecordForm& form) {
  const uint32 outerEnd = in.End();
  uint8* element = static_cast<uint8*>(first);
  uint32 read = 0;
  for (; read < count; ++read, element += stride) {
    const uint32 start = in.Position();
    if (!ReadWholeRecord(in, plan, element, form)) {
      in.Rewind(start, outerEnd);
      break;
    }
  }
  return read;
}

}  // namespace binary
}  // namespace services
