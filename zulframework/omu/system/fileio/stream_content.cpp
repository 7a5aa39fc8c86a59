/*
 * Replaces everything in a stream from a given offset on, so that it ends right after the new
 * data. A FileIO first tries an atomic replacement; sFalse from it means falling back to writing
 * in place. That path seeks, makes room, writes in chunks and sets the final size last. Failures
 * name the step they happened in.
 */
#include "omu/fileio/stream_content.h"

#include "omu/fileio/file_io.h"
#include "omu/result_codes.h"
#include "omu/rtl/result.h"

namespace omu {
namespace {

constexpr StreamContentResult kDone{sOk, StreamStep::kNone};

StreamContentResult FailedAt(StreamStep step, result_t result) { return StreamContentResult{result, step}; }

// Makes sure io has room for end bytes before any old byte changes. *moved
// tells that the position moved on the way (a stream grown by SetSize).
StreamContentResult MakeRoom(IIO* io, detail::FileIO* file, uint64 from, uint64 end, bool* moved) {
  *moved = false;
  if (file) {
    const result_t reserved = file->ReserveSpace(from, end - from);
    if (Failed(reserved)) return FailedAt(StreamStep::kSize, reserved);
    // sFalse falls through to growing the stream by SetSize.
    if (reserved == sOk) return kDone;
  }
  uint64 current = 0;
  result_t result = io->GetSize(&current);
  if (Failed(result)) return FailedAt(StreamStep::kSize, result);
  // A longer stream is not cut yet; its old tail stays until the data is written.
  if (current >= end) return kDone;
  *moved = true;
  result = io->SetSize(end);
  return Failed(result) ? FailedAt(StreamStep::kSize, result) : kDone;
}

}  // namespace

StreamContentResult ReplaceStreamContent(IIO* io, uint64 from, const void* data, std::size_t size,
                                         uint32 maxWrite) {
  auto* file = dynamic_cast<detail::FileIO*>(io);
  if (file) {
    const result_t replaced = file->ReplaceContentAtomically(from, data, size);
    if (Failed(replaced)) return FailedAt(StreamStep::kWrite, replaced);
    if (replaced == sOk) return kDone;
  }
  const uint64 end = from + size;
  result_t result = io->Seek(io_seek_method::Begin, static_cast<int64>(from), nullptr);
  if (Failed(result)) return FailedAt(StreamStep::kSeek, result);
  bool moved = false;
  const StreamContentResult room = MakeRoom(io, file, from, end, &moved);
  // Tests the step, not the result, as a short write carries sOk.
  if (room.failed != StreamStep::kNone) return room;
  // SetSize may have left the position at the new end.
  if (moved) {
    result = io->Seek(io_seek_method::Begin, static_cast<int64>(from), nullptr);
    if (Failed(result)) return FailedAt(StreamStep::kSeek, result);
  }
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    // With size 10 and maxWrite 4 the chunks are 4, 4 and 2. maxWrite must be above 0, or done
    // never advances.
    const uint32 chunk = static_cast<uint32>(size - done < maxWrite ? size - done : maxWrite);
    uint32 written = 0;
    result = io->Write(bytes + done, chunk, &written);
    if (Failed(result)) return FailedAt(StreamStep::kWrite, result);
    if (written != chunk) return FailedAt(StreamStep::kShortWrite, sOk);
    done += chunk;
  }
  // Drops the old tail: 20 bytes written at 100 into a 500-byte stream leave 120.
  result = io->SetSize(end);
  return Failed(result) ? FailedAt(StreamStep::kSize, result) : kDone;
}

}  // namespace omu
