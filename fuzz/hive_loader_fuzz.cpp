// Fuzzes the registry's hive loader with untrusted hive files: raw inputs, and
// inputs wrapped in a valid header with a matching size and checksum, so that
// the key and value records themselves are reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32/registry.h"

namespace {

void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::vector<unsigned char> Wrapped(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> image = {'Z', 'U', 'L', 'H', 'I', 'V', 'E', '1'};
  PutU32(image, 1);
  PutU32(image, static_cast<std::uint32_t>(size));
  image.insert(image.end(), data, data + size);
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  PutU32(image, hash);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zulplatform::registry::IsAcceptableHiveImage(data, size);
  const std::vector<unsigned char> image = Wrapped(data, size);
  zulplatform::registry::IsAcceptableHiveImage(image.data(), image.size());
  return 0;
}
