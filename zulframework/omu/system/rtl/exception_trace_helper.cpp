/*
 * Writes an exception to a tracer as one statement: a prefix, then a fixed word, the what() text
 * or the display texts of a whole nested chain. TranslateCurrent calls this while it handles an
 * exception, so the functions are noexcept, and a display text that can't be built or converted is
 * replaced by a fixed marker.
 */
#include "omu/rtl/exception_trace_helper.h"

#include "omu/text/conversions.h"
#include "omu/trace/trace_record.h"

namespace omu {
namespace detail {
namespace {

constexpr const char* kConversionError = "<Exception display text conversion error>";

const char* OrEmpty(const char* text) noexcept { return text ? text : ""; }

void WriteDisplayText(TraceStream& stream, const Exception& e) noexcept {
  // Building the display text allocates and can throw, which would end the process if it left this
  // noexcept function.
  try {
    const types::u16string_t display = e.GetDisplayText();
    types::string_t narrow;
    if (Failed(text::detail::ConvertUtf16ToMbcs(display.data(), display.data() + display.size(),
                                                narrow))) {
      stream << kConversionError;
      return;
    }
    stream << narrow;
  } catch (...) {
    stream << kConversionError;
  }
}

// Opens a level-300 statement on tracer, writes the prefix and then write(stream).
template <class Write>
void TraceWithPrefix(ITracer* tracer, const char* prefix, Write write) noexcept {
  TraceRecord record(tracer, ExceptionTraceHelper::kLevel);
  // Without a buffer there is nowhere to write, so the exception's text is not even built.
  if (!record.buffer()) return;
  TraceStream stream(record);
  stream << OrEmpty(prefix);
  write(stream);
}

}  // namespace

void WriteExceptionText(TraceStream& stream, const Exception& e) noexcept {
  for (const Exception* current = &e; current; current = current->GetNested()) {
    // An exception with one nested cause comes out as "outer;inner".
    if (current != &e) stream << ';';
    WriteDisplayText(stream, *current);
  }
}

void ExceptionTraceHelper::TraceBadAlloc(const std::bad_alloc&) const noexcept {
  TraceWithPrefix(tracer, prefix, [](TraceStream& stream) { stream << "bad_alloc"; });
}

void ExceptionTraceHelper::TraceException(const std::exception& e) const noexcept {
  TraceWithPrefix(tracer, prefix, [&e](TraceStream& stream) {
    const char* what = e.what();
    stream << (what ? what : "(null)");
  });
}

void ExceptionTraceHelper::TraceException(const Exception& e) const noexcept {
  TraceWithPrefix(tracer, prefix,
                  [&e](TraceStream& stream) { WriteExceptionText(stream, e); });
}

}  // namespace detail
}  // namespace omu
