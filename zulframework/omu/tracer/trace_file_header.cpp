/*
 * Composes the opening and closing text of a trace file and sends it through Write. The text is
 * built in writable local memory because Write scrambles its input in place. Header and footer
 * therefore use up key stream like any other piece and must be written in file order.
 */
#include <cstring>

#include "local_clock.h"
#include "omu/result_codes.h"
#include "omu/tracer/trace_file_writer.h"
#include "prefix_area.h"
#include "process_id.h"

namespace omu {
namespace tracer {
namespace {

constexpr char kHeaderStart[] = "DXQ TRACE FILE\t Version: 1.0.0.0  Time: ";
constexpr char kFooterStart[] = "End of trace file, time: ";

// DD.MM.YYYY HH:MM, and ":SS" when asked.
bool PutDateTime(PrefixArea& area, const LocalClock& t, bool seconds) {
  // The chain stops at the first part that does not fit and returns false, leaving the earlier
  // parts in the area.
  return area.PutNumber(t.day, 10, 2) && area.Put(".", 1) && area.PutNumber(t.month, 10, 2) &&
         area.Put(".", 1) && area.PutNumber(t.year, 10, 4) && area.Put(" ", 1) &&
         area.PutNumber(t.hour, 10, 2) && area.Put(":", 1) && area.PutNumber(t.minute, 10, 2) &&
         (!seconds || (area.Put(":", 1) && area.PutNumber(t.second, 10, 2)));
}

}  // namespace

result_t TraceFileWriter::WriteHeader(const types::string_t& headerText) noexcept {
  // The longest first line takes 87 characters: 40 of fixed start, 16 of date and time, and up to
  // 31 for the process id part.
  char first[160];
  PrefixArea area(first, sizeof(first));
  const uint32 pid = CurrentProcessId();
  area.Put(kHeaderStart, sizeof(kHeaderStart) - 1);
  PutDateTime(area, LocalClockOf(SystemTimeNow()), false);
  area.Put("  PID: ", 7);
  area.PutNumber(pid, 10, 0);
  area.Put("(0x", 3);
  area.PutNumber(pid, 16, 0);
  area.Put(")\r\n", 3);
  const std::size_t firstSize = static_cast<std::size_t>(area.current() - area.begin());
  // The caller's text gets its own line end, and an empty line follows in either case. A first
  // line of 80 bytes with the text "abc" gives 80 + 5 + 2 = 87.
  const std::size_t textSize = headerText.empty() ? 0 : headerText.size() + 2;
  const uint64 total = static_cast<uint64>(firstSize) + textSize + 2;
  if (total > 0xFFFFFFFFu) return errOutOfMemory;
  try {
    // The header goes out as one piece, so Write can take all of it back if the disk accepts just
    // a part.
    types::vector_t<char> piece(static_cast<std::size_t>(total));
    char* out = piece.data();
    std::memcpy(out, first, firstSize);
    out += firstSize;
    if (textSize) {
      std::memcpy(out, headerText.data(), headerText.size());
      out += headerText.size();
      *out++ = '\r';
      *out++ = '\n';
    }
    *out++ = '\r';
    *out++ = '\n';
    return Write(piece.data(), static_cast<uint32>(total));
  } catch (...) {
    return errOutOfMemory;
  }
}

result_t TraceFileWriter::WriteFooter() noexcept {
  char line[64];
  PrefixArea area(line, sizeof(line));
  area.Put(kFooterStart, sizeof(kFooterStart) - 1);
  PutDateTime(area, LocalClockOf(SystemTimeNow()), true);
  area.Put("\r\n", 2);
  return Write(line, static_cast<uint32>(area.current() - area.begin()));
}

}  // namespace tracer
}  // namespace omu
