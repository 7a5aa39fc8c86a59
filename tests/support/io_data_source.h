// test_support::IoDataSource: an omu::IDataSource over an omu::IIO stream
// (Seek, then Read or Write, under a lock of its own), so that tests and
// benchmarks can put a cache in front of a real file opened with
// omu::OpenFileIO. It holds one reference to the stream; AddRef/Release only
// count, its creator owns the object.
#pragma once

#include <atomic>
#include <mutex>

#include "omu/cache/data_source.h"
#include "omu/fileio/iio.h"
#include "omu/result_codes.h"

namespace test_support {

class IoDataSource : public omu::IDataSource {
 public:
  explicit IoDataSource(omu::IIO* io) : io_(io) { io_->AddRef(); }
  ~IoDataSource() { io_->Release(); }
  IoDataSource(const IoDataSource&) = delete;
  IoDataSource& operator=(const IoDataSource&) = delete;

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  long refs() const { return refs_.load(); }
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
    std::lock_guard<std::mutex> lock(mutex_);
    omu::result_t result = io_->Seek(omu::io_seek_method::Begin, static_cast<omu::int64>(position), nullptr);
    if (omu::Failed(result)) return result;
    omu::uint32 read = 0;
    result = io_->Read(buffer->begin, static_cast<omu::uint32>(buffer->end - buffer->begin), &read);
    if (omu::Failed(result)) return result;
    buffer->end = buffer->begin + read;
    return omu::sOk;
  }

  omu::result_t Write(omu::uint64 position, const omu::ByteRange* data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    omu::result_t result = io_->Seek(omu::io_seek_method::Begin, static_cast<omu::int64>(position), nullptr);
    if (omu::Failed(result)) return result;
    omu::uint32 written = 0;
    const omu::uint32 size = static_cast<omu::uint32>(data->end - data->begin);
    result = io_->Write(data->begin, size, &written);
    if (omu::Failed(result)) return result;
    return written == size ? omu::sOk : omu::errOutOfSpace;
  }

  omu::result_t Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return io_->Flush();
  }
  omu::result_t GetSize(omu::uint64* size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return io_->GetSize(size);
  }
  omu::result_t SetSize(omu::uint64 size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return io_->SetSize(size);
  }

 private:
  omu::IIO* const io_;
  std::mutex mutex_;
  std::atomic<long> refs_{0};
};

}  // namespace test_support
