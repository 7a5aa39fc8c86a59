// asyncio::ProtocolException: a violation of the packet format.
//
// Its text is the message, " at ", the source file's name and ":" and the line
// of the statement that raised it (ASYNCIO_PROTOCOL_ERROR fills both in). The
// file name is taken without its directories, so the text does not depend on
// where the sources were built.
#pragma once

#include <stdexcept>
#include <string>

namespace asyncio {

class ProtocolException : public std::runtime_error {
 public:
  ProtocolException(const std::string& message, const char* file, int line);

  // message + " at " + base name of file + ":" + line.
  static std::string Compose(const std::string& message, const char* file, int line);
};

}  // namespace asyncio

// Builds a ProtocolException (or a class derived from it whose constructor takes
// the same arguments) located at the current statement: throw ASYNCIO_PROTOCOL_ERROR(...).
#define ASYNCIO_PROTOCOL_ERROR_OF(Type, message) Type((message), __FILE__, __LINE__)
#define ASYNCIO_PROTOCOL_ERROR(message) \
  ASYNCIO_PROTOCOL_ERROR_OF(::asyncio::ProtocolException, message)
