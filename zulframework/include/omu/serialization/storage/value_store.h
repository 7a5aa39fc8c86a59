// The rule by which every storage delivers a value it has read into the caller's
// variant, and the conversions between the stored and the wanted type.
//
// The caller's variant names the wanted type: a held tag t, or a reference tag
// 0x4000 + t pointing at the caller's value of type t. The value read is
// converted into t; for a reference tag it is stored through the pointer and the
// variant itself stays as it was; for a held tag the variant is replaced. A held
// tag 16 (byte range) names the caller's bytes to fill: the value must be a byte
// vector or range of exactly that length (0x8000004b otherwise).
#pragma once

#include "omu/result_codes.h"
#include "omu/types/variant.h"

namespace omu {
namespace storage {

// The tag a reader must produce for target (its tag without the reference mark).
uint32 WantedTag(const types::variant_t& target);

// Converts from into tag: numbers and bool into each other (bool: not 0), narrow
// and UTF-16 strings into each other (narrow text is UTF-8), a byte range into a
// byte vector; the same tag copies. Anything else gives 0x8000005d and leaves
// *out as it was.
result_t ConvertValue(const types::variant_t& from, uint32 tag, types::variant_t* out);

// Converts value into the wanted tag of *target and stores it by the rule above.
// An empty target (tag 0) receives the value as it is. On failure *target and
// the referenced value are unchanged.
result_t StoreReadValue(types::variant_t* target, const types::variant_t& value);

}  // namespace storage
}  // namespace omu
