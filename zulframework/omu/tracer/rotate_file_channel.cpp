#include "omu/tracer/rotate_file_channel.h"

#include <vector>

#include "local_clock.h"
#include "omu/result_codes.h"
#include "omu/rtl/check.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/exception_trace_helper.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/result.h"
#include "omu/tracer/create_directory.h"
#include "rotate_file_series.h"
#include "win32/directory.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace omu {
namespace tracer {
namespace {

constexpr const char* kSource = "rotate_file_channel";
constexpr uint64 kTicksPerSecond = 10000000ULL;
constexpr uint64 kTicksPerDay = 864000000000ULL;
constexpr uint32 kMonday = 1;

std::u16string ToStd(const types::u16string_t& s) { return std::u16string(s.data(), s.size()); }

bool SameText(const types::u16string_t& a, const types::u16string_t& b) {
  return a.size() == b.size() && a.compare(b) == 0;
}

bool SameDay(const LocalClock& a, const LocalClock& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool GetIdentity(HANDLE file, uint32& volume, uint32& high, uint32& low) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  high = info.nFileIndexHigh;
  low = info.nFileIndexLow;
  return true;
}

// The series file itself, for its size, time and identity; a link of the
// series' name is not one of its files and opens nothing.
HANDLE OpenForQuery(const std::u16string& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Used after a call has failed: a last error that maps to success is replaced, so the caller does
// get a failure.
result_t LastFailure() {
  const result_t mapped = ResultFromLastError();
  return Failed(mapped) ? mapped : errPlatformUnspecified;
}

}  // namespace

RotateFileChannel::~RotateFileChannel() { CloseCurrentFile(); }

result_t RotateFileChannel::Validate(const RotateFileChannelSettings& settings) {
  if (settings.prefix.empty()) return errInvalidArgument;
  // Zero means no limit. A total limit needs a file limit no larger than itself, because CleanUp
  // spares the current file and could not hold the total if that file grew freely.
  if (settings.maxTotalSize != 0 && settings.maxFileSize == 0) return errInvalidArgument;
  if (settings.maxTotalSize != 0 && settings.maxFileSize > settings.maxTotalSize) return errInvalidArgument;
  return sOk;
}

void RotateFileChannel::PrepareDirectory(const types::u16string_t& directory, int32 line) {
  // Without a folder the files would land wherever the process happens to run.
  if (directory.empty()) throw InvalidArgumentException(kSource, line, u"The trace folder is not set");
  const result_t made = filesystem::CreateDirectoryRecursively(directory.c_str());
  if (Succeeded(made)) return;
  InvalidArgumentException unusable(kSource, line, u"The trace folder cannot be used");
  // Throws and catches the creation error just to have it as an exception that can be nested as
  // the cause.
  try {
    detail::ThrowFailed(made, "omu::filesystem::CreateDirectoryRecursively(settings.directory)", kSource, line);
  } catch (const Exception& cause) {
    unusable.SetNested(cause);
  }
  throw unusable;
}

void RotateFileChannel::ReOpenOrThrow(int32 line) {
  const result_t opened = ReOpenFileImpl();
  if (Failed(opened)) detail::ThrowFailed(opened, "ReOpenFileImpl()", kSource, line);
}

result_t RotateFileChannel::Init(const RotateFileChannelSettings& settings, const char* header,
                                 const ByteRange& key) {
  const result_t valid = Validate(settings);
  if (Failed(valid)) return valid;
  try {
    sync::CriticalSectionGuard guard(section_);
    // The folder comes first, so a failure here leaves settings, header and key as they were.
    PrepareDirectory(settings.directory, 36);
    settings_ = settings;
    header_.assign(header ? header : "");
    key_.assign(key.begin, key.end);
    if (settings_.reopenLatest && ReopenLatestFile() == sOk) return sOk;
    ReOpenOrThrow(48);
    return sOk;
  } catch (...) {
    return detail::ExceptionTraceHelper(FindTracer().Get()).TranslateException();
  }
}

bool RotateFileChannel::NeedsRotation(uint64 now) noexcept {
  // Checked before the line is added, so a file can pass its limit by its last line: at a limit of
  // 1000, a file of 990 bytes still takes 80 more, and the next Write rotates.
  if (settings_.maxFileSize != 0 && fileSize_ > settings_.maxFileSize) return true;
  const uint32 period = settings_.period;
  if (period < kRotateMonthly || period > kRotateHourly || fileTime_ == kTimeNotSet) return false;
  const uint64 second = now / kTicksPerSecond;
  // Within one second the answer stays no, which spares two calendar conversions per line.
  if (second == periodCheckedSecond_) return false;
  const LocalClock file = LocalClockOf(fileTime_);
  const LocalClock current = LocalClockOf(now);
  bool changed;
  switch (period) {
    case kRotateMonthly:
      changed = file.year != current.year || file.month != current.month;
      break;
    case kRotateWeekly:
      // Division drops part days, so the first test holds from eight full days on. A file begun on
      // Wednesday rotates on the next Monday, one begun on a Monday after eight days. Testing now
      // > fileTime_ keeps the unsigned difference from wrapping when the clock has gone back.
      changed = (now > fileTime_ && (now - fileTime_) / kTicksPerDay > 7) ||
                (current.dayOfWeek == kMonday && file.dayOfWeek != kMonday);
      break;
    case kRotateDaily:
      changed = !SameDay(file, current);
      break;
    default:
      changed = !SameDay(file, current) || file.hour != current.hour;
      break;
  }
  if (!changed) periodCheckedSecond_ = second;
  return changed;
}

result_t RotateFileChannel::ReOpenFileImpl() noexcept {
  try {
    // The old file is closed before the new one is tried, so after a failure no file is open and
    // the next Write comes back here.
    CloseCurrentFile();
    const uint64 now = SystemTimeNow();
    // fileTime_ still holds the start of the previous file. Within the same second the counter
    // runs on, so the names differ; a new second starts again at 0.
    if (fileTime_ == kTimeNotSet || now / kTicksPerSecond != fileTime_ / kTicksPerSecond) counter_ = 0;
    const LocalClock local = LocalClockOf(now);
    const std::u16string folder = ToStd(settings_.directory);
    const std::u16string prefix = ToStd(settings_.prefix);
    writer_.SetKey(key_);
    std::u16string path;
    result_t opened = errAlreadyExists;
    // CREATE_NEW refuses a name that exists, so no file is overwritten; a clash moves on to the
    // next counter value, up to kMaxNameAttempts, and another error ends the loop. Starting opened
    // at errAlreadyExists gets the first round going.
    for (uint32 attempt = 0; attempt < kMaxNameAttempts && opened == errAlreadyExists; ++attempt) {
      path = MakeSeriesFileName(folder, prefix, local, counter_++, !key_.empty());
      opened = writer_.Open(path.c_str(), CREATE_NEW);
    }
    if (Failed(opened)) return opened;
    result_t result = writer_.WriteHeader(header_);
    uint64 size = 0;
    if (Succeeded(result)) result = writer_.GetSize(&size);
    if (Failed(result)) {
      writer_.Close();
      return result;
    }
    fileSize_ = size;
    fileTime_ = now;
    TakeCurrentFile(path);
    return sOk;
  } catch (...) {
    writer_.Close();
    return errOutOfMemory;
  }
}

result_t RotateFileChannel::ReopenLatestFile() noexcept {
  try {
    std::vector<SeriesFile> files;
    uint64 total = 0;
    const result_t listed = ListSeries(ToStd(settings_.directory), ToStd(settings_.prefix), files, total);
    if (Failed(listed)) return listed;
    if (files.empty()) return sFalse;
    const std::u16string path = files.back().path;
    // A plain file is not continued with a key, nor a scrambled one without.
    if (IsScrambledName(path) != !key_.empty()) return sFalse;
    HANDLE query = OpenForQuery(path);
    if (query == INVALID_HANDLE_VALUE) return LastFailure();
    DWORD high = 0;
    const DWORD low = GetFileSize(query, &high);
    FILETIME created;
    const bool ok = (low != INVALID_FILE_SIZE || GetLastError() == ERROR_SUCCESS) &&
                    GetFileTime(query, &created, nullptr, nullptr);
    // Taken before CloseHandle, which may overwrite the last error.
    const result_t failure = ok ? sOk : LastFailure();
    CloseHandle(query);
    if (!ok) return failure;
    fileSize_ = (static_cast<uint64>(high) << 32) | low;
    fileTime_ = (static_cast<uint64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    if (NeedsRotation(SystemTimeNow())) return sFalse;
    writer_.SetKey(key_);
    const result_t opened = writer_.Open(path.c_str(), OPEN_EXISTING);
    if (Failed(opened)) return opened;
    const result_t headed = writer_.WriteHeader(header_);
    if (Failed(headed)) {
      writer_.Close();
      return headed;
    }
    TakeCurrentFile(path);
    return sOk;
  } catch (...) {
    writer_.Close();
    return errOutOfMemory;
  }
}

result_t RotateFileChannel::CleanUp() noexcept {
  try {
    std::vector<SeriesFile> files;
    uint64 total = 0;
    const result_t listed = ListSeries(ToStd(settings_.directory), ToStd(settings_.prefix), files, total);
    if (Failed(listed)) return listed;
    std::size_t count = files.size();
    const auto overLimits = [&] {
      return (settings_.maxFileCount != 0 && count > settings_.maxFileCount) ||
             (settings_.maxTotalSize != 0 && total > settings_.maxTotalSize);
    };
    for (const SeriesFile& file : files) {
      // One file is left in place whatever the limits. With maxFileCount 3 and five files, the
      // first two go, unless one of them is the current file.
      if (count <= 1 || !overLimits()) break;
      if (IsCurrentFile(file.path)) continue;
      DeleteFileW(file.path.c_str());
      total -= file.size;
      --count;
    }
    return sOk;
  } catch (...) {
    return errOutOfMemory;
  }
}

bool RotateFileChannel::IsCurrentFile(const std::u16string& path) const noexcept {
  // Comparing paths is the cheap test; the identity catches the same file under another spelling,
  // or when TakeCurrentFile could not keep the path.
  if (path == filePath_) return true;
  if (!hasIdentity_) return false;
  HANDLE query = OpenForQuery(path);
  if (query == INVALID_HANDLE_VALUE) return false;
  FileIdentity other{};
  const bool known = GetIdentity(query, other.volume, other.indexHigh, other.indexLow);
  CloseHandle(query);
  return known && other.volume == fileIdentity_.volume && other.indexHigh == fileIdentity_.indexHigh &&
         other.indexLow == fileIdentity_.indexLow;
}

void RotateFileChannel::TakeCurrentFile(const std::u16string& path) noexcept {
  try {
    filePath_ = path;
  } catch (...) {
    filePath_.clear();
  }
  hasIdentity_ =
      GetIdentity(writer_.handle(), fileIdentity_.volume, fileIdentity_.indexHigh, fileIdentity_.indexLow);
}

// fileTime_ is left alone, since ReOpenFileImpl compares it with the new time to choose the
// counter.
void RotateFileChannel::CloseCurrentFile() noexcept {
  if (writer_.IsOpen()) writer_.WriteFooter();
  writer_.Close();
  periodCheckedSecond_ = kTimeNotSet;
  filePath_.clear();
  hasIdentity_ = false;
}

result_t RotateFileChannel::Write(const TraceEntry& entry) {
  result_t result;
  bool report;
  {
    sync::CriticalSectionGuard guard(section_);
    result = sOk;
    // CleanUp runs after the new file exists, so that file is in the count. If either step fails,
    // the line is not written.
    if (!writer_.IsOpen() || NeedsRotation(SystemTimeNow())) {
      result = ReOpenFileImpl();
      if (Succeeded(result)) result = CleanUp();
    }
    if (Succeeded(result)) {
      uint32 written = 0;
      result = writer_.WriteLine(entry.prefix, entry.text, &written);
      fileSize_ += written;
    }
    report = failures_.Note(result);
  }
  // Traced after section_ is released, so the tracer does not run with this channel locked.
  if (report) WriteFailureReport::Trace(FindTracer().Get(), "Rotating trace file write", result);
  return result;
}

result_t RotateFileChannel::SetSettings(const RotateFileChannelSettings* settings) {
  if (!settings) return errInvalidArgument;
  const result_t valid = Validate(*settings);
  if (Failed(valid)) return valid;
  try {
    sync::CriticalSectionGuard guard(section_);
    // With the same folder and name prefix the open file stays in use, and the new limits apply
    // from the next Write; clearing the checked second lets a new period count at once.
    if (SameText(settings->prefix, settings_.prefix) && SameText(settings->directory, settings_.directory)) {
      settings_ = *settings;
      periodCheckedSecond_ = kTimeNotSet;
      return sOk;
    }
    PrepareDirectory(settings->directory, 101);
    // Stored first because ReOpenFileImpl reads them; if the opening fails, the new settings
    // remain.
    settings_ = *settings;
    ReOpenOrThrow(104);
    return sOk;
  } catch (...) {
    return detail::ExceptionTraceHelper(FindTracer().Get()).TranslateException();
  }
}

result_t RotateFileChannel::GetSettings(RotateFileChannelSettings* settings) {
  if (!settings) return errInvalidArgument;
  sync::CriticalSectionGuard guard(section_);
  try {
    *settings = settings_;
  } catch (...) {
    return ExceptionToResult();
  }
  return sOk;
}

// Takes effect with the next file opened; the current one keeps its header.
result_t RotateFileChannel::SetHeader(const char* header) {
  sync::CriticalSectionGuard guard(section_);
  try {
    header_.assign(header ? header : "");
  } catch (...) {
    return ExceptionToResult();
  }
  return sOk;
}

result_t RotateFileChannel::GetHeader(types::string_t* header) {
  if (!header) return errInvalidArgument;
  sync::CriticalSectionGuard guard(section_);
  try {
    *header = header_;
  } catch (...) {
    return ExceptionToResult();
  }
  return sOk;
}

result_t RotateFileChannel::SetXorKey(const ByteRange* key) {
  if (!key) return errInvalidArgument;
  try {
    sync::CriticalSectionGuard guard(section_);
    key_.assign(key->begin, key->end);
    // A new file is needed because the key decides between a plain and a scrambled name, and
    // ReopenLatestFile tells them apart by it.
    ReOpenOrThrow(146);
    return sOk;
  } catch (...) {
    return detail::ExceptionTraceHelper(FindTracer().Get()).TranslateException();
  }
}

result_t RotateFileChannel::GetXorKey(types::vector_t<uint8>* key) {
  if (!key) return errInvalidArgument;
  sync::CriticalSectionGuard guard(section_);
  try {
    *key = key_;
  } catch (...) {
    return ExceptionToResult();
  }
  return sOk;
}

result_t RotateFileChannel::Flush() {
  sync::CriticalSectionGuard guard(section_);
  return writer_.Flush();
}

}  // namespace tracer
}  // namespace omu
