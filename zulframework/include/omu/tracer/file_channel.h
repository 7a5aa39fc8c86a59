// omu::tracer::FileChannel: appends prefix + text + CR LF for each entry to one
// trace file, with the header when the file is opened and the footer when it
// is closed, optionally through a byte key (TraceFileWriter).
//
// Made by FileChannelFactory, which opens the file; one critical section
// serialises writers and guards name, header, key and writer. A failed write
// leaves the file open and nothing of the line in it; the next entry tries
// again. The first failure after a success is also traced once (level 300) to
// the tracer of the channel's locator.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/ifile_channel.h"
#include "omu/tracer/trace_file_writer.h"
#include "omu/tracer/write_failure_report.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"

namespace omu {
namespace tracer {

class FileChannel : public IChannel,
                    public IFileChannelConfigurator,
                    public IChannelFlusher,
                    public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IChannel, IFileChannelConfigurator, IChannelFlusher)

  explicit FileChannel(IServiceLocator* locator) : ObjectRootEx(locator) {}
  ~FileChannel() override;

  // The factory's step: takes name, header text (null: none) and key, and
  // opens the file. 0 or the failure of the opening.
  result_t Init(const char16_t* name, const char* header, const ByteRange& key);

  result_t Write(const TraceEntry& entry) override;
  result_t SetFileName(const char16_t* name) override;
  result_t GetFileName(types::u16string_t* name) override;
  result_t Flush() override;

 private:
  // Under the section: key to the writer, open (appending), header.
  result_t OpenFile() noexcept;

  types::u16string_t name_;
  types::string_t header_;
  types::vector_t<uint8> key_;
  TraceFileWriter writer_;
  sync::CriticalSection section_;
  WriteFailureReport failures_;
};

}  // namespace tracer
}  // namespace omu
