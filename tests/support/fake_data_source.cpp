/*
 * Serves reads and writes from one byte vector under a mutex, while the call counters and the
 * injected settings are atomics that a test can use from another thread without it. Read, Write
 * and Flush count the call first and then look at their failure code, so failed calls are counted
 * too and leave the bytes and the caller's range untouched.
 */
#include "support/fake_data_source.h"

#include <algorithm>
#include <cstring>

#include "omu/result_codes.h"

namespace test_support {

omu::result_t FakeDataSource::QueryInterface(omu::uint32 iid, void** out) {
  if (!out) return omu::errInvalidArgument;
  if (iid != 0 && iid != OMU_UUID_OF(omu::IDataSource)) {
    *out = nullptr;
    return omu::errNoInterface;
  }
  AddRef();
  *out = static_cast<omu::IDataSource*>(this);
  return omu::sOk;
}

omu::result_t FakeDataSource::Read(omu::uint64 position, omu::ByteRange* buffer) {
  ++reads_;
  if (readFailure_.load() != omu::sOk) return readFailure_.load();
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t wanted = static_cast<std::size_t>(buffer->end - buffer->begin);
  wanted = std::min(wanted, readLimit_.load());
  std::size_t count = 0;
  // A position at or past the end succeeds with an empty range. With 10 bytes stored, a read of 5
  // at 8 gives min(5, 2) = 2 bytes, and end moves back to match.
  if (position < bytes_.size()) count = std::min<std::size_t>(wanted, bytes_.size() - position);
  if (count) std::memcpy(buffer->begin, bytes_.data() + position, count);
  buffer->end = buffer->begin + count;
  return omu::sOk;
}

omu::result_t FakeDataSource::Write(omu::uint64 position, const omu::ByteRange* data) {
  ++writes_;
  if (writeFailure_.load() != omu::sOk) return writeFailure_.load();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t count = static_cast<std::size_t>(data->end - data->begin);
  // A gap before position is filled with zeros: with 4 bytes stored, writing 2 at 6 makes the size
  // 8 and bytes 4 and 5 zero.
  if (position + count > bytes_.size()) bytes_.resize(position + count);
  if (count) std::memcpy(bytes_.data() + position, data->begin, count);
  return omu::sOk;
}

omu::result_t FakeDataSource::Flush() {
  ++flushes_;
  return flushFailure_.load();
}

omu::result_t FakeDataSource::GetSize(omu::uint64* size) {
  std::lock_guard<std::mutex> lock(mutex_);
  *size = bytes_.size();
  return omu::sOk;
}

omu::result_t FakeDataSource::SetSize(omu::uint64 size) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_.resize(static_cast<std::size_t>(size));
  return omu::sOk;
}

std::vector<omu::uint8> FakeDataSource::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace test_support
