/*
 * Builds an exception text that ends in the place of the throw: "bad size", "src/net/a.cpp" and 42
 * give "bad size at a.cpp:42".
 */
#include "asyncio/protocol_exception.h"

#include <cstring>

namespace asyncio {

namespace {

const char* BaseName(const char* path) {
  // A null path becomes an empty name, since strrchr and the string concatenation both need a real
  // string.
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

ProtocolException::ProtocolException(const std::string& message, const char* file, int line)
    : std::runtime_error(Compose(message, file, line)) {}

std::string ProtocolException::Compose(const std::string& message, const char* file, int line) {
  return message + " at " + BaseName(file) + ":" + std::to_string(line);
}

}  // namespace asyncio
