// test_support::PreadDataSource: an omu::IDataSource over a file descriptor
// with pread/pwrite, for tests and benchmarks that cache a real file. The
// object owns the descriptor (closed when it is destroyed); AddRef/Release
// only count, the creator owns the object. Calls on one object may come from
// several threads (pread/pwrite carry their own offsets).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "omu/cache/data_source.h"
#include "omu/result_codes.h"

namespace test_support {

class PreadDataSource : public omu::IDataSource {
 public:
  // Opens path for reading and writing (created when missing); check IsOpen.
  explicit PreadDataSource(const char* path) : fd_(::open(path, O_RDWR | O_CREAT, 0600)) {}
  ~PreadDataSource() {
    if (fd_ >= 0) ::close(fd_);
  }
  PreadDataSource(const PreadDataSource&) = delete;
  PreadDataSource& operator=(const PreadDataSource&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (!out) return omu::errInvalidArgument;
    if (iid != 0 && iid != OMU_UUID_OF(omu::IDataSource)) {
      *out = nullptr;
      return omu::errNoInterface;
    }
    AddRef();
    *out = static_cast<omu::IDataSource*>(this);
    return omu::sOk;
  }

  omu::result_t Read(omu::uint64 position, omu::ByteRange* buffer) override {
    omu::uint8* at = buffer->begin;
    while (at < buffer->end) {
      const ssize_t got = ::pread(fd_, at, static_cast<size_t>(buffer->end - at),
                                  static_cast<off_t>(position + (at - buffer->begin)));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return omu::errPlatformUnspecified;
      if (got == 0) break;
      at += got;
    }
    buffer->end = at;
    return omu::sOk;
  }

  omu::result_t Write(omu::uint64 position, const omu::ByteRange* data) override {
    const omu::uint8* at = data->begin;
    while (at < data->end) {
      const ssize_t put = ::pwrite(fd_, at, static_cast<size_t>(data->end - at),
                                   static_cast<off_t>(position + (at - data->begin)));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return omu::errPlatformUnspecified;
      at += put;
    }
    return omu::sOk;
  }

  omu::result_t Flush() override {
    return ::fsync(fd_) == 0 ? omu::sOk : omu::errPlatformUnspecified;
  }

  omu::result_t GetSize(omu::uint64* size) override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return omu::errPlatformUnspecified;
    *size = static_cast<omu::uint64>(end);
    return omu::sOk;
  }

  omu::result_t SetSize(omu::uint64 size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? omu::sOk
                                                             : omu::errPlatformUnspecified;
  }

 private:
  const int fd_;
  std::atomic<long> refs_{0};
};

}  // namespace test_support
