// omu::detail::FileIO: the omu::IIO of an open POSIX file descriptor.
//
// It opens nothing itself: its creator makes it empty
// (Object<FileIO, SimpleObjectFactory>::CreateInstance), opens the file and hands
// the descriptor over with AttachHandle; omu::OpenFileIO (file_open.h) does both.
// The object owns the descriptor from then on and closes it when its last
// reference goes. Failures come from errno through the platform's Win32 error
// table (GetLastError is set) and omu::ResultFromWin32Error.
#pragma once

#include <cstddef>

#include "omu/fileio/iio.h"
#include "omu/rtl/object_root.h"

namespace omu {
namespace detail {

class FileIO : public IIO, public ObjectRootEx<NoServiceStrategy> {
 public:
  // The descriptor value that stands for "no file".
  static constexpr int kInvalidHandle = -1;

  OMU_INTERFACE_MAP(IIO)

  FileIO() = default;
  ~FileIO() override;

  // Takes ownership of fd; a descriptor held before is closed.
  void AttachHandle(int fd) noexcept;
  // Gives the descriptor back to the caller, who then closes it.
  int DetachHandle() noexcept;
  int GetHandle() const noexcept { return m_fd; }

  result_t Read(void* buffer, uint32 size, uint32* read) override;
  result_t Write(const void* buffer, uint32 size, uint32* written) override;
  result_t Seek(uint32 origin, int64 offset, uint64* position) override;
  result_t GetPosition(uint64* position) override;
  result_t GetSize(uint64* size) override;
  result_t SetSize(uint64 size) override;
  result_t Flush() override;

  // Replaces the file's content from offset keep on by size bytes of data so
  // that, whatever fails and whenever the process dies, the file's name holds
  // the old content or the whole new one: the first keep bytes and the data go
  // to a new file beside this one, which is renamed over it
  // (zulplatform::FileReplacement). The object then works on the new file: a
  // new inode under the same descriptor number, opened as the old one was,
  // with the position at keep + size. On failure file and object are as they
  // were. sFalse, with nothing done, when the file cannot be replaced so: it
  // is not a regular file found under its name (moved or deleted since), it
  // has further names (hard links), it belongs to another user, it is open for
  // reading only, it is open for writing only while keep is not 0 (the head
  // cannot be read), or its folder takes no new files from this process.
  result_t ReplaceContentAtomically(uint64 keep, const void* data, std::size_t size);
  // Has the file system allocate size bytes at offset, growing the file when
  // it ends before offset + size: 0; sFalse when the file system cannot
  // allocate ahead; else the failure (no room left: 0x80000062).
  result_t ReserveSpace(uint64 offset, uint64 size);

 private:
  int m_fd = kInvalidHandle;
};

}  // namespace detail
}  // namespace omu
