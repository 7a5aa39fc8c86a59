// QVMXSTD2_API: marks the symbols and types that the base library exports. The
// library is built with hidden visibility; everything a host calls or catches
// carries this attribute so that it resolves, and matches by type, across
// shared-library boundaries.
#pragma once

#define QVMXSTD2_API __attribute__((visibility("default")))
