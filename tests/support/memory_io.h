// test_support::MemoryIO: an omu::IIO over a byte string in memory, for tests of
// code that reads or writes streams, with failures on demand.
//
// It behaves like a file: reads stop at the end, writes past the end extend the
// content (a gap is filled with zero bytes), SetSize cuts or extends and moves
// the position to the new end. FailNext(operation, code) makes the next call of
// that operation fail with code and change nothing; SetWriteLimit(n) makes
// writes stop after the content reaches n bytes (the call writes what fits and
// succeeds with the shorter count). SetReportedSize makes GetSize answer a size
// of the test's choosing (the content stays as it is). The test owns the object;
// AddRef/Release only count.
#pragma once

#include <atomic>
#include <string>

#include "omu/fileio/iio.h"

namespace test_support {

class MemoryIO : public omu::IIO {
 public:
  enum Operation { kRead, kWrite, kSeek, kGetPosition, kGetSize, kSetSize, kFlush, kOperationCount };

  MemoryIO() = default;
  explicit MemoryIO(std::string content) : m_content(std::move(content)) {}

  omu::uint32 AddRef() override { return ++m_refs; }
  omu::uint32 Release() override { return --m_refs; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;

  omu::result_t Read(void* buffer, omu::uint32 size, omu::uint32* read) override;
  omu::result_t Write(const void* buffer, omu::uint32 size, omu::uint32* written) override;
  omu::result_t Seek(omu::uint32 origin, omu::int64 offset, omu::uint64* position) override;
  omu::result_t GetPosition(omu::uint64* position) override;
  omu::result_t GetSize(omu::uint64* size) override;
  omu::result_t SetSize(omu::uint64 size) override;
  omu::result_t Flush() override;

  void FailNext(Operation operation, omu::result_t code) { m_failures[operation] = code; }
  void SetWriteLimit(std::size_t limit) { m_writeLimit = limit; }
  void SetReportedSize(omu::uint64 size) {
    m_reportedSize = size;
    m_reportSize = true;
  }

  const std::string& content() const { return m_content; }
  void set_content(std::string content) {
    m_content = std::move(content);
    m_position = 0;
  }
  omu::uint64 position() const { return m_position; }
  int calls(Operation operation) const { return m_calls[operation]; }
  omu::uint32 refs() const { return m_refs; }

 private:
  // Counts the call; the injected failure for it, or 0.
  omu::result_t Enter(Operation operation);

  std::string m_content;
  omu::uint64 m_position = 0;
  std::size_t m_writeLimit = static_cast<std::size_t>(-1);
  bool m_reportSize = false;
  omu::uint64 m_reportedSize = 0;
  omu::result_t m_failures[kOperationCount] = {};
  int m_calls[kOperationCount] = {};
  std::atomic<omu::uint32> m_refs{0};
};

}  // namespace test_support
