// Writing a whole document back into the stream it belongs to, for the
// storages that rewrite their document on every flush, so that a flush that
// fails does not take the previous document with it.
#pragma once

#include <cstddef>

#include "omu/fileio/iio.h"

namespace omu {

// The call of ReplaceStreamContent that failed.
enum class StreamStep : uint32 {
  kNone,       // nothing failed
  kSeek,       // moving to the document's start
  kSize,       // reading, reserving, growing or cutting the stream's size
  kWrite,      // writing the document (or replacing the file that holds it)
  kShortWrite  // a Write that took fewer bytes than asked; result is sOk then
};

struct StreamContentResult {
  result_t result;
  StreamStep failed;
};

// Makes io hold size bytes of data from offset from on, and nothing after
// them; what lies before from stays. The position ends at from + size.
// - An omu::detail::FileIO over a file that can be replaced under its name
//   (FileIO::ReplaceContentAtomically) gets the new content atomically: a
//   failure or a crash leaves the old file whole. The object then works on the
//   new file (a new inode).
// - Any other stream first gets the room: a FileIO has its file system
//   allocate it, other streams grow to from + size before the old bytes are
//   touched. Then the data are written in Writes of at most maxWrite bytes
//   and the stream is cut to from + size. A write that fails part-way leaves
//   the stream's old bytes partly overwritten. A FileIO whose file was
//   deleted, or replaced by another writer, since it was opened is written
//   so too: the data reach that file only, which no name leads to any more.
// REQUIRES: io not null, data not null when size > 0, maxWrite > 0.
StreamContentResult ReplaceStreamContent(IIO* io, uint64 from, const void* data, std::size_t size,
                                         uint32 maxWrite);

}  // namespace omu
