/*
 * Sends each trace entry to the debugger as a single line. Prefix, text and line end are joined
 * first, so one OutputDebugStringA call carries the whole line and output from other threads
 * cannot fall between its pieces.
 */
#include "omu/tracer/debug_output_channel.h"

#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/types/basic_string.h"
#include "win32/debug_output.h"

namespace omu {
namespace tracer {

result_t DebugOutputChannel::Write(const TraceEntry& entry) {
  sync::CriticalSectionGuard guard(m_section);
  try {
    types::string_t line;
    line.reserve(static_cast<std::size_t>(entry.prefix.size() + entry.text.size() + 1));
    if (!entry.prefix.empty()) line.append(entry.prefix.begin, static_cast<std::size_t>(entry.prefix.size()));
    if (!entry.text.empty()) line.append(entry.text.begin, static_cast<std::size_t>(entry.text.size()));
    line.push_back('\n');
    OutputDebugStringA(line.c_str());
  } catch (const std::bad_alloc&) {
    // A line that cannot be built is not output; the channel still answers 0.
  }
  return sOk;
}

}  // namespace tracer

result_t GenericObjectFactory<tracer::DebugOutputChannel>::CreateInstance(IServiceLocator*, uint32 iid,
                                                                         void** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  using Made = Object<tracer::DebugOutputChannel, SimpleObjectFactory>;
  Made* made = nullptr;
  const result_t created = Made::CreateInstance(nullptr, &made);
  if (Failed(created)) return created;
  // QueryInterface takes the caller's reference and the Release below drops the creation one. If
  // the interface is not supported, that Release destroys the object.
  const result_t result = made->QueryInterface(iid, out);
  made->Release();
  return result;
}

}  // namespace omu
