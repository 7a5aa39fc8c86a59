/*
 * Writes trace lines straight to a file, on the thread that traces. Init stores name, header and
 * key and opens the file; SetFileName closes the old file with a footer and opens the next with
 * the same header and key. All of this runs under section_, so a line is not split by a switch.
 */
#include "omu/tracer/file_channel.h"

#include "omu/result_codes.h"
#include "omu/rtl/exception_translate.h"
#include "win32/file.h"

namespace omu {
namespace tracer {

FileChannel::~FileChannel() {
  if (writer_.IsOpen()) writer_.WriteFooter();
  writer_.Close();
}

result_t FileChannel::Init(const char16_t* name, const char* header, const ByteRange& key) {
  sync::CriticalSectionGuard guard(section_);
  try {
    name_.assign(name);
    if (header) header_.assign(header);
    key_.assign(key.begin, key.end);
  } catch (...) {
    return ExceptionToResult();
  }
  return OpenFile();
}

result_t FileChannel::OpenFile() noexcept {
  try {
    writer_.SetKey(key_);
  } catch (...) {
    return errOutOfMemory;
  }
  const result_t opened = writer_.Open(name_.c_str(), OPEN_ALWAYS);
  if (Failed(opened)) return opened;
  const result_t headed = writer_.WriteHeader(header_);
  // A file without its header gets no footer either.
  if (Failed(headed)) writer_.Close();
  return headed;
}

result_t FileChannel::Write(const TraceEntry& entry) {
  result_t result;
  bool report;
  {
    sync::CriticalSectionGuard guard(section_);
    // Without an open file the entry is dropped, and sFalse does not count as a failure.
    if (!writer_.IsOpen()) return sFalse;
    result = writer_.WriteLine(entry.prefix, entry.text, nullptr);
    report = failures_.Note(result);
  }
  // Reported after the section is left, because the tracer may lead back to this channel.
  if (report) WriteFailureReport::Trace(FindTracer().Get(), "Trace file write", result);
  return result;
}

result_t FileChannel::SetFileName(const char16_t* name) {
  if (!name) return errInvalidArgument;
  sync::CriticalSectionGuard guard(section_);
  if (name_.compare(name) == 0) return sFalse;
  if (writer_.IsOpen()) writer_.WriteFooter();
  // The old file is finished before the new one is tried, so after a failed open the channel has
  // no file.
  writer_.Close();
  try {
    name_.assign(name);
  } catch (...) {
    return ExceptionToResult();
  }
  return Failed(OpenFile()) ? errInvalidArgument : sOk;
}

result_t FileChannel::GetFileName(types::u16string_t* name) {
  if (!name) return errInvalidArgument;
  sync::CriticalSectionGuard guard(section_);
  try {
    *name = name_;
  } catch (...) {
    return ExceptionToResult();
  }
  return sOk;
}

result_t FileChannel::Flush() {
  sync::CriticalSectionGuard guard(section_);
  return writer_.Flush();
}

}  // namespace tracer
}  // namespace omu
