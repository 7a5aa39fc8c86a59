/*
 * Turns a prefix pattern into text with two scans that must read it alike. PatternUsesLocalTime
 * looks for clock codes, so that a caller can spare the time conversion; ExpandPattern writes the
 * plain bytes, codes and escapes one by one. A Put helper that returns false has run out of room
 * and ends the expansion.
 */
#include "pattern_expansion.h"

#include <cstring>

#include "omu/text/conversions.h"
#include "omu/tracer/level_names.h"
#include "win32/computer_name.h"

namespace omu {
namespace tracer {
namespace {

constexpr DWORD kComputerNameRoom = 256;

// Must list the codes for which PutCode reads local; one missing here would let a null clock reach
// it.
bool IsClockCode(char c) {
  return c == 'X' || c == 'Y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'S' || c == 'i';
}

bool PutText(PrefixArea& area, const char* text) { return area.Put(text, std::strlen(text)); }

// The computer's fully qualified name, else its short name, as UTF-8.
bool PutComputerName(PrefixArea& area) {
  WCHAR name[kComputerNameRoom];
  DWORD size = kComputerNameRoom;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name, &size)) {
    // The failed call may have changed size, so it is set back before the second try.
    size = kComputerNameRoom;
    if (!GetComputerNameW(name, &size)) return PutText(area, "unknown");
  }
  // The test turns away paired surrogates as well, so the units that remain take at most three
  // UTF-8 bytes each, which is what narrow has room for.
  for (DWORD i = 0; i < size; ++i) {
    // A lone surrogate does not convert.
    if (name[i] >= 0xD800 && name[i] <= 0xDFFF) return PutText(area, "unknown");
  }
  char narrow[kComputerNameRoom * 3];
  const std::size_t n = text::Utf16ToUtf8(name, size, narrow);
  return area.Put(narrow, n);
}

// The component text: up to its first zero byte, and never past the range.
bool PutComponent(PrefixArea& area, const TextRange& component) {
  // A missing component prints nothing and lets the expansion go on.
  if (!component.begin || component.empty()) return true;
  const void* zero = std::memchr(component.begin, 0, component.size());
  const char* end = zero ? static_cast<const char*>(zero) : component.end;
  return area.Put(component.begin, static_cast<std::size_t>(end - component.begin));
}

bool PutCode(char code, const TraceEntry& entry, const LocalClock* local, PrefixArea& area) {
  switch (code) {
    case '%': return area.Put("%", 1);
    case 'X':
      // Gives 09:05:07.042, for example. The pieces are put one at a time, so a full area can
      // leave a cut time such as 09:05.
      return area.PutNumber(local->hour, 10, 2) && area.Put(":", 1) && area.PutNumber(local->minute, 10, 2) &&
             area.Put(":", 1) && area.PutNumber(local->second, 10, 2) && area.Put(".", 1) &&
             area.PutNumber(local->millisecond, 10, 3);
    case 'Y': return area.PutNumber(local->year, 10, 4);
    case 'm': return area.PutNumber(local->month, 10, 2);
    case 'd': return area.PutNumber(local->day, 10, 2);
    case 'H': return area.PutNumber(local->hour, 10, 2);
    case 'M': return area.PutNumber(local->minute, 10, 2);
    case 'S': return area.PutNumber(local->second, 10, 2);
    case 'i': return area.PutNumber(local->millisecond, 10, 3);
    case 'I': return area.Put("0x", 2) && area.PutNumber(entry.threadId, 16, 0);
    case 'P': return area.PutNumber(entry.processId, 10, 0);
    case 'p': return PutText(area, GetLevelName(entry.level));
    case 'N': return PutComputerName(area);
    case 'D': return area.PutNumber(entry.extraValue, 10, 0);
    case 'C': return PutComponent(area, entry.component);
    default:
      // PutByte does not report a lack of room, so an unknown code lets the expansion go on.
      area.PutByte('%');
      area.PutByte(code);
      return true;
  }
}

char Escaped(char c, bool& known) {
  known = true;
  switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '?': return '?';
    case '\\': return '\\';
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0c;
    case 'n': return 0x0a;
    case 'r': return 0x0d;
    case 't': return 0x09;
    case 'v': return 0x0b;
    default: known = false; return c;
  }
}

}  // namespace

bool PatternUsesLocalTime(const char* pattern, std::size_t size) noexcept {
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (pattern[i] == '%') {
      if (IsClockCode(pattern[i + 1])) return true;
      // Steps over the byte after the percent sign, so that in %%X the X is plain text; the
      // backslash branch does the same for \%X.
      ++i;
    } else if (pattern[i] == '\\') {
      ++i;
    }
  }
  return false;
}

void ExpandPattern(const char* pattern, std::size_t size, const TraceEntry& entry,
                   const LocalClock* local, PrefixArea& area) noexcept {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = pattern[i];
    if (c == '%') {
      if (i + 1 == size) {
        area.PutByte('%');
        return;
      }
      if (!PutCode(pattern[++i], entry, local, area)) return;
    } else if (c == '\\') {
      if (i + 1 == size) {
        area.PutByte('\\');
        return;
      }
      bool known;
      const char escaped = Escaped(pattern[++i], known);
      if (!known) area.PutByte('\\');
      area.PutByte(escaped);
    } else {
      area.PutByte(c);
    }
  }
}

}  // namespace tracer
}  // namespace omu
