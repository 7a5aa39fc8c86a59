// omu::detail::FileIO: the omu::IIO of an open POSIX file descriptor.
//
// It opens nothing itself: its creator makes it empty
// (Object<FileIO, SimpleObjectFactory>::CreateInstance), opens the file and hands
// the descriptor over with AttachHandle; omu::OpenFileIO (file_open.h) does both.
// The object owns the descriptor from then on and closes it when its last
// reference goes. Failures come from errno through the platform's Win32 error
// table (GetLastError is set) and omu::ResultFromWin32Error.
#pragma once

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

 private:
  int m_fd = kInvalidHandle;
};

}  // namespace detail
}  // namespace omu
