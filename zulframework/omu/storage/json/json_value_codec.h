// The text form of storage values in a JSON document.
//
// EncodeJsonValue: the text of value (a reference tag encodes what it points
// at) and whether it is written quoted: bool "true"/"false"; integers in
// decimal; double "%.10e"; date-time "YYYY-MM-DD HH:MM:SS.uuuuuu" (UTC); narrow
// strings unchanged; UTF-16 as UTF-8; bytes as two lower-case hex digits and a
// blank each. Other tags: 0x8000006b. The unset date-time (all bits set) is
// the empty text, and reads back as unset; any other date-time the calendar
// cannot show gives 0x80000046.
//
// DecodeJsonValue: reads text into the type *target asks for and stores it by
// the shared read rule (value_store.h); 0x8000006b for tags without a text form
// (the empty tag included), 0x8000004b for bytes that do not fill a byte
// range exactly, 0x80000046 for bad UTF-8, 0x80000040 for any other text that does not fit. *target is unchanged
// on failure.
#pragma once

#include <cstddef>

#include "omu/types/basic_string.h"
#include "omu/types/variant.h"

namespace services {
namespace json_detail {

omu::result_t EncodeJsonValue(const omu::types::variant_t& value, omu::types::string_t* text, bool* quoted);
omu::result_t DecodeJsonValue(const char* text, std::size_t length, omu::types::variant_t* target);

}  // namespace json_detail
}  // namespace services
