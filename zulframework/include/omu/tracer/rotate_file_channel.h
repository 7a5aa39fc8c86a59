// omu::tracer::RotateFileChannel: writes trace lines into a series of dated
// files in one folder (names in omu/tracer/rotate_file_series.h's form).
//
// Before each line it starts a new file when the current one has grown past
// maxFileSize or the calendar period (month, week, day, hour, by local time)
// has changed, and after each new file deletes the oldest files of the series
// until maxFileCount and maxTotalSize hold. Only files whose whole name is of
// the series are counted or deleted, and never the file being written, found
// by path and by device and inode. Each file has the header, footer and
// optional byte key of the trace file writer. With no open file (a failed
// opening) every line tries to open a new one.
//
// Made by RotateFileChannelFactory. One critical section guards settings,
// file, counters and key; rotation, clean-up and the line of one entry happen
// under it. Configuration failures are traced (level 300) to the tracer of
// the channel's locator after the section is left.
#pragma once

#include <string>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer/ichannel.h"
#include "omu/tracer/irotate_file_channel.h"
#include "omu/tracer/rotate_file_channel_settings.h"
#include "omu/tracer/trace_file_writer.h"
#include "omu/tracer/write_failure_report.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"

namespace omu {
namespace tracer {

class RotateFileChannel : public IChannel,
                          public IRotateFileChannelConfigurator,
                          public IChannelFlusher,
                          public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint64 kTimeNotSet = ~uint64(0);
  static constexpr uint32 kMaxNameAttempts = 1000;

  OMU_INTERFACE_MAP(IChannel, IRotateFileChannelConfigurator, IChannelFlusher)

  explicit RotateFileChannel(IServiceLocator* locator) : ObjectRootEx(locator) {}
  ~RotateFileChannel() override;

  // The factory's step: validates and takes the settings, makes the folder,
  // continues the newest file or opens a new one. 0 or the traced failure.
  result_t Init(const RotateFileChannelSettings& settings, const char* header, const ByteRange& key);

  result_t Write(const TraceEntry& entry) override;

  result_t SetSettings(const RotateFileChannelSettings* settings) override;
  result_t GetSettings(RotateFileChannelSettings* settings) override;
  result_t SetHeader(const char* header) override;
  result_t GetHeader(types::string_t* header) override;
  result_t SetXorKey(const ByteRange* key) override;
  result_t GetXorKey(types::vector_t<uint8>* key) override;

  result_t Flush() override;

 private:
  struct FileIdentity {
    uint32 volume;
    uint32 indexHigh;
    uint32 indexLow;
  };

  static result_t Validate(const RotateFileChannelSettings& settings);
  // Throws omu::InvalidResultException (0x80000046) when the folder cannot be
  // used.
  static void PrepareDirectory(const types::u16string_t& directory, int32 line);
  // Calls ReOpenFileImpl and throws its failure with the source line given.
  void ReOpenOrThrow(int32 line);

  bool NeedsRotation(uint64 now) noexcept;
  result_t ReOpenFileImpl() noexcept;
  result_t ReopenLatestFile() noexcept;
  // Lists the series and deletes its oldest files beyond the limits.
  result_t CleanUp() noexcept;
  bool IsCurrentFile(const std::u16string& path) const noexcept;
  void TakeCurrentFile(const std::u16string& path) noexcept;
  void CloseCurrentFile() noexcept;

  RotateFileChannelSettings settings_;
  types::string_t header_;
  types::vector_t<uint8> key_;
  TraceFileWriter writer_;
  uint64 fileTime_ = kTimeNotSet;
  uint64 fileSize_ = 0;
  sync::CriticalSection section_;
  uint32 counter_ = 0;
  // The second whose calendar period was last found unchanged: the period
  // cannot change within it, so later lines of that second skip the test.
  uint64 periodCheckedSecond_ = kTimeNotSet;
  std::u16string filePath_;
  FileIdentity fileIdentity_{};
  bool hasIdentity_ = false;
  WriteFailureReport failures_;
};

}  // namespace tracer
}  // namespace omu
