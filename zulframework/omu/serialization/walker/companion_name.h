// The names of the companion values that the walker adds next to a field's own
// value: the field name followed by a suffix ("_enabled", "_initialized", "_type").
#pragma once

#include <cstring>

#include "omu/types/basic_string.h"

namespace services {
namespace detail {

inline omu::types::string_t CompanionName(const char* name, const char* suffix) {
  omu::types::string_t text(name);
  text.append(suffix);
  return text;
}

constexpr const char* kEnabledSuffix = "_enabled";
constexpr const char* kInitializedSuffix = "_initialized";
constexpr const char* kTypeSuffix = "_type";
// The name of the record below an any-value field.
constexpr const char* kAnyValueRecordName = "value";

}  // namespace detail
}  // namespace services
