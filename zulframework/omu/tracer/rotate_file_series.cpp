/*
 * Builds, recognises and lists the file names of one rotating series. MakeSeriesFileName and
 * IsSeriesFileName must agree on the form: a change to one without the other makes ListSeries miss
 * files the series has written. The zero-padded date and time fields let a plain path sort stand
 * in for a sort by time.
 */
#include "rotate_file_series.h"

#include <algorithm>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/directory.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace omu {
namespace tracer {
namespace {

// Digits are collected lowest first, then padded and copied out in reverse. 7 with width 4 gives
// 0007, while 12345 with width 4 keeps its five digits. A uint32 has at most 10 digits, so the
// array is large enough.
void AppendNumber(std::u16string& out, uint32 value, uint32 width) {
  char16_t digits[16];
  uint32 n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; width > n; --width) out += u'0';
  while (n) out += digits[--n];
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Matches count digits at i, advancing it.
bool Digits(const std::u16string& s, std::size_t& i, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k, ++i) {
    if (i >= s.size() || !IsDigit(s[i])) return false;
  }
  return true;
}

bool Literal(const std::u16string& s, std::size_t& i, const char16_t* text) {
  for (; *text; ++text, ++i) {
    if (i >= s.size() || s[i] != *text) return false;
  }
  return true;
}

}  // namespace

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  std::u16string path = folder;
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
  return path + name;
}

std::u16string MakeSeriesFileName(const std::u16string& folder, const std::u16string& prefix,
                                  const LocalClock& local, uint32 counter, bool scrambled) {
  std::u16string name = prefix;
  AppendNumber(name, local.year, 4);
  name += u'-';
  AppendNumber(name, local.month, 2);
  name += u'-';
  AppendNumber(name, local.day, 2);
  name += u'T';
  AppendNumber(name, local.hour, 2);
  AppendNumber(name, local.minute, 2);
  AppendNumber(name, local.second, 2);
  if (counter != 0) {
    name += u'_';
    AppendNumber(name, counter, 4);
  }
  name += u".log";
  if (scrambled) name += u".enc1";
  return JoinPath(folder, name);
}

bool IsSeriesFileName(const std::u16string& name, const std::u16string& prefix) {
  // A name shorter than the prefix also compares unequal here, so the index below never starts
  // past the end.
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t i = prefix.size();
  if (!Digits(name, i, 4) || !Literal(name, i, u"-") || !Digits(name, i, 2) || !Literal(name, i, u"-") ||
      !Digits(name, i, 2) || !Literal(name, i, u"T") || !Digits(name, i, 6)) {
    return false;
  }
  if (i < name.size() && name[i] == u'_') {
    ++i;
    // Four digits are the minimum; the loop after this takes more, since a counter above 9999 is
    // written without being cut.
    if (!Digits(name, i, 4)) return false;
    while (i < name.size() && IsDigit(name[i])) ++i;
  }
  if (!Literal(name, i, u".log")) return false;
  if (i == name.size()) return true;
  // What follows ".log" must be exactly the scrambled suffix, so a name ending in ".log.bak" is
  // refused.
  return Literal(name, i, u".enc1") && i == name.size();
}

bool IsScrambledName(const std::u16string& name) {
  static const std::u16string kScrambled = u".log.enc1";
  return name.size() >= kScrambled.size() &&
         name.compare(name.size() - kScrambled.size(), kScrambled.size(), kScrambled) == 0;
}

result_t ListSeries(const std::u16string& folder, const std::u16string& prefix,
                    std::vector<SeriesFile>& files, uint64& totalSize) {
  files.clear();
  totalSize = 0;
  std::u16string pattern = folder;
  if (pattern.empty() || pattern.back() != u'/') pattern += u'/';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // An empty folder has nothing to list.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? sOk : ResultFromLastError();
  }
  result_t result = sOk;
  for (;;) {
    const std::u16string name(found.cFileName);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSeriesFileName(name, prefix)) {
      SeriesFile file{JoinPath(folder, name), 0};
      WIN32_FILE_ATTRIBUTE_DATA data;
      // The size is asked of the file itself because on NTFS the size in a directory entry can lag
      // while the file is open. A file deleted since the search found it ends the whole listing
      // with an error.
      if (!GetFileAttributesExW(file.path.c_str(), GetFileExInfoStandard, &data)) {
        result = ResultFromLastError();
        break;
      }
      file.size = (static_cast<uint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      totalSize += file.size;
      files.push_back(std::move(file));
    }
    if (!FindNextFileW(search, &found)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) result = ResultFromLastError();
      break;
    }
  }
  FindClose(search);
  // On failure the files gathered so far stay in the vector, unsorted, and totalSize covers just
  // those.
  if (Failed(result)) return result;
  // Within one second the name without a counter comes first, because '.' sorts before '_'.
  std::sort(files.begin(), files.end(),
            [](const SeriesFile& a, const SeriesFile& b) { return a.path < b.path; });
  return sOk;
}

}  // namespace tracer
}  // namespace omu
