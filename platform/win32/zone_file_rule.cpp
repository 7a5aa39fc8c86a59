/*
 * Extracts the POSIX rule text from the end of a zone file without decoding its transitions. The
 * file is read whole, then the counts in its two headers give the sizes of the 4-byte-time and
 * 8-byte-time blocks to skip. The rule is the text between the two newlines after the second
 * block, and the caller's string changes only on success.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/time_zone.h"

namespace zulplatform {
namespace {

// Zone files are a few kilobytes; anything larger is not one.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;
// The six 4-byte counts start at byte 20, so the header ends at 44.
constexpr std::size_t kHeaderSize = 44;

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

bool ReadWholeFile(const char* path, std::string* out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::string content;
  char buffer[4096];
  std::size_t n = 0;
  // Stops soon after the limit is passed, so a huge file is not read to its end; the check below
  // then rejects it.
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
         content.size() <= kMaxZoneFileSize) {
    content.append(buffer, n);
  }
  const bool ok = !std::ferror(file) && content.size() <= kMaxZoneFileSize;
  std::fclose(file);
  if (ok) out->swap(content);
  return ok;
}

// Size of the data block that follows the header at offset, with times of
// timeSize bytes; false when there is no zone-file header at offset.
bool DataBlockSize(const std::string& file, std::size_t offset, std::size_t timeSize,
                   std::size_t* out) {
  if (file.size() < offset + kHeaderSize || file.compare(offset, 4, "TZif") != 0) return false;
  const auto* counts = reinterpret_cast<const unsigned char*>(file.data()) + offset + 20;
  // Widened to 64 bits so that the sum below can't overflow, whatever the counts say.
  const std::uint64_t isUtc = BigEndian32(counts);
  const std::uint64_t isStd = BigEndian32(counts + 4);
  const std::uint64_t leaps = BigEndian32(counts + 8);
  const std::uint64_t times = BigEndian32(counts + 12);
  const std::uint64_t types = BigEndian32(counts + 16);
  const std::uint64_t chars = BigEndian32(counts + 20);
  // With 2 times, 2 types, 8 chars and no other entries, 4-byte times give 8 + 2 + 12 + 8 = 30 and
  // 8-byte times give 38.
  const std::uint64_t size =
      times * timeSize + times + types * 6 + chars + leaps * (timeSize + 4) + isStd + isUtc;
  if (size > kMaxZoneFileSize) return false;
  *out = static_cast<std::size_t>(size);
  return true;
}

}  // namespace

bool ReadZoneFileRule(const char* path, std::string* rule) {
  std::string file;
  if (!path || !rule || !ReadWholeFile(path, &file)) return false;
  std::size_t v1Size = 0;
  std::size_t v2Size = 0;
  // Version 1 files have no second block and no footer.
  if (!DataBlockSize(file, 0, 4, &v1Size) || file[4] < '2') return false;
  const std::size_t v2Header = kHeaderSize + v1Size;
  if (!DataBlockSize(file, v2Header, 8, &v2Size)) return false;
  // For block sizes 30 and 38 the second header is at 74 and the footer at 156.
  const std::size_t footer = v2Header + kHeaderSize + v2Size;
  if (footer >= file.size() || file[footer] != '\n') return false;
  const std::size_t close = file.find('\n', footer + 1);
  if (close == std::string::npos) return false;
  rule->assign(file, footer + 1, close - footer - 1);
  return true;
}

}  // namespace zulplatform
