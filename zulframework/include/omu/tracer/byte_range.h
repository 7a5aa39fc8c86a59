// omu::tracer::ByteRange: the byte key handed to the file channel factories,
// [begin, end); an empty range (begin == end) means no key.
#pragma once

#include "omu/types.h"

namespace omu {
namespace tracer {

struct ByteRange {
  const uint8* begin;
  const uint8* end;
};

}  // namespace tracer
}  // namespace omu
