// The framework tracer writing into a rotating series of trace files: lines
// prefixed by a formatting channel, a new file whenever one has grown past its
// size limit, then the same series scrambled with a byte key. Prints the
// files' names and their lines, the scrambled ones decoded.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guide/omu_helpers.h"
#include "omu/text/conversions.h"
#include "omu/trace/trace.h"
#include "omu/tracer.h"
#include "omu/tracer/formatting_channel.h"
#include "omu/tracer/irotate_file_channel.h"
#include "omu/tracer/itracer_configurator.h"
#include "omu/tracer/rotate_file_channel_factory.h"

using guide::Check;
using omu::objptr_t;

namespace {

namespace fs = std::filesystem;

// Every trace line of the tracer goes through a formatting channel (time,
// thread, level) into a new rotating channel on folder.
objptr_t<omu::tracer::IChannel> TraceToFiles(omu::IServiceLocator* root, const std::string& folder,
                                             const omu::tracer::ByteRange& key) {
  omu::tracer::RotateFileChannelSettings settings;
  settings.prefix = u"guide";
  settings.directory = omu::text::ToUtf16(folder.c_str());
  settings.maxFileSize = 200;  // bytes; a file past it is followed by the next
  settings.maxFileCount = 10;  // the oldest files beyond it are deleted
  auto factory = guide::Create<omu::tracer::IRotateFileChannelFactory>(
      omu::tracer::RotateFileChannelFactory::kClassId, root);
  objptr_t<omu::tracer::IChannel> files;
  Check(factory->CreateChannel(&settings, "written by guide_trace_files", &key, files.Ref()),
        "CreateChannel");
  auto prefix = guide::Create<omu::tracer::IFormattingChannelConfigurator>(
      omu::tracer::FormattingChannel::kClassId, root);
  Check(prefix->SetChannel(files.Get()), "prefix->SetChannel");
  auto tracer = guide::Query<omu::tracer::ITracerConfigurator>(guide::Get<omu::ITracer>(root).Get());
  Check(tracer->SetChannel(guide::Query<omu::tracer::IChannel>(prefix.Get()).Get()), "SetChannel");
  return files;
}

std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The file's bytes, XORed with the key from its first byte on (no key: as written).
std::string ReadDecoded(const std::string& path, const std::vector<omu::uint8>& key) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i < bytes.size() && !key.empty(); ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
  return bytes;
}

// Prints the series' files; each line of a file ends in CR LF, shown as "\r\n".
bool PrintSeries(const std::string& folder, const std::vector<omu::uint8>& key) {
  bool everyLineEndsInCrLf = true;
  for (const std::string& name : SortedNames(folder)) {
    std::printf("== %s\n", name.c_str());
    const std::string text = ReadDecoded(folder + "/" + name, key);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const bool crlf = end != std::string::npos && !line.empty() && line.back() == '\r';
      everyLineEndsInCrLf = everyLineEndsInCrLf && crlf;
      std::printf("%s%s\n", crlf ? line.substr(0, line.size() - 1).c_str() : line.c_str(),
                  crlf ? "\\r\\n" : "");
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  return everyLineEndsInCrLf;
}

bool WriteSeries(omu::IServiceLocator* root, const std::string& folder, const std::vector<omu::uint8>& key) {
  {
    const omu::tracer::ByteRange range{key.data(), key.data() + key.size()};
    objptr_t<omu::tracer::IChannel> files = TraceToFiles(root, folder, range);
    auto tracer = guide::Get<omu::ITracer>(root);
    for (int i = 1; i <= 6; ++i) OMU_TRACE(tracer, 700) << "line " << i << " of the series";
    // The last release of the channel writes the footer of its file.
    Check(guide::Query<omu::tracer::ITracerConfigurator>(tracer.Get())->SetChannel(nullptr), "SetChannel");
  }
  return PrintSeries(folder, key);
}

}  // namespace

int main() {
  char folderTemplate[] = "/tmp/guide-trace-XXXXXX";
  if (!mkdtemp(folderTemplate)) return 1;
  const std::string folder = folderTemplate;

  auto root = guide::CreateRoot();
  const bool plain = WriteSeries(root.Get(), folder + "/plain", {});
  const bool scrambled = WriteSeries(root.Get(), folder + "/scrambled", {0x5a, 0xc3, 0x17});
  guide::ShutDown(root);
  fs::remove_all(folder);
  return plain && scrambled ? 0 : 1;
}
