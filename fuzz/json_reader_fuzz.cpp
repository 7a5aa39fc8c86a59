// Fuzzes the JSON reader over memory, over a stream read through its 512-byte
// buffer and over inputs of another kind (they must agree), then
// writes what was read in every layout and reads it back, and walks the
// result through the JSON storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "../tests/omu/serialization/serializer_fixture.h"
#include "../tests/omu/storage/json/forwarding_json_input.h"
#include "omu/fileio/file_io.h"
#include "omu/rtl/object.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/json/json_text.h"

namespace {

using omu::result_t;
using omu::types::string_t;

// A file in memory holding text, as a framework stream positioned at 0.
omu::objptr_t<omu::IIO> MemoryFile(const std::string& text) {
  omu::objptr_t<omu::IIO> io;
  omu::detail::FileIO* file = nullptr;
  if (omu::Object<omu::detail::FileIO, omu::SimpleObjectFactory>::CreateInstance(nullptr, &file) != omu::sOk)
    std::abort();
  io.Attach(file);
  const int fd = memfd_create("json", 0);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  file->AttachHandle(fd);
  return io;
}

struct Parsed {
  services::IJsonValue* value = nullptr;
  result_t result = 0;
  ~Parsed() {
    if (value) value->Destroy();
  }
};

std::string Compact(const services::IJsonValue* value) {
  string_t text;
  services::JsonOutput<string_t> out(&text);
  services::WriteJsonValue(value, &out, false, 0, services::JsonFormat{-1, -1, 0});
  return std::string(text.data(), text.size());
}

// Visits every node and value of a storage tree, reading values as text.
void Walk(omu::IStorage* node, int depth) {
  if (depth > 64) return;
  omu::uint32 count = 0;
  if (node->GetValuesCount(&count) == omu::sOk) {
    for (omu::uint32 i = 0; i < count && i < 64; ++i) {
      omu::types::variant_t value;
      value.assign(string_t());
      node->GetValue(i, &value, 0);
      value.assign(omu::uint64{0});
      node->GetValue(i, &value, 0);
      char name[32];
      omu::uint32 size = sizeof(name);
      node->GetValueName(i, name, &size);
    }
  }
  if (node->GetNodesCount(&count) == omu::sOk) {
    for (omu::uint32 i = 0; i < count && i < 64; ++i) {
      omu::objptr_t<omu::IStorage> child;
      if (node->GetNode(i, child.Ref()) == omu::sOk) Walk(child.Get(), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Parsed ranged;
  const char* current = text.data();
  services::JsonInputRange range(&current, text.data() + text.size());
  ranged.result = services::JsonParseValue(&range, &ranged.value, nullptr);

  Parsed streamed;
  omu::objptr_t<omu::IIO> io = MemoryFile(text);
  services::JsonInputIO input(io.Get());
  streamed.result = services::JsonParseValue(&input, &streamed.value, nullptr);
  // Both inputs accept the same documents (a failure's code may differ: the
  // stream reports input ending inside an expected text as unexpected).
  if ((ranged.result == omu::sOk) != (streamed.result == omu::sOk)) std::abort();
  Parsed forwarded;
  const char* position = text.data();
  json_test::ForwardingJsonInput forwarding(&position, text.data() + text.size());
  forwarded.result = services::JsonParseValue(&forwarding, &forwarded.value, nullptr);
  // Where a failed read stops is the input's own (an input of another kind
  // takes a key's separator through its Expect, which consumes nothing when
  // the separator is wrong); a successful one leaves what follows unread.
  if (forwarded.result != ranged.result || (ranged.result == omu::sOk && position != current)) std::abort();
  // An input of another kind over the stream gives what the stream gives.
  Parsed forwardedStream;
  omu::objptr_t<omu::IIO> again = MemoryFile(text);
  services::JsonInputIO againInput(again.Get());
  json_test::ForwardingJsonInput overStream(&againInput);
  forwardedStream.result = services::JsonParseValue(&overStream, &forwardedStream.value, nullptr);
  if (forwardedStream.result != streamed.result) std::abort();
  if (ranged.result != omu::sOk) return 0;
  const std::string compact = Compact(ranged.value);
  if (compact != Compact(streamed.value) || compact != Compact(forwarded.value) ||
      compact != Compact(forwardedStream.value))
    std::abort();

  for (const services::JsonFormat format :
       {services::JsonFormat{4, 2, 0}, services::JsonFormat{-1, -1, 1}, services::JsonFormat{2, 0, 1}}) {
    string_t written;
    services::JsonOutput<string_t> out(&written);
    services::WriteJsonValue(ranged.value, &out, false, 0, format);
    Parsed back;
    const char* p = written.data();
    services::JsonInputRange again(&p, written.data() + written.size());
    back.result = services::JsonParseValue(&again, &back.value, nullptr);
    // An empty bare scalar cannot be written; everything else reads back.
    if (back.result == omu::sOk && Compact(back.value) != compact) std::abort();
  }

  static serfix::Locator locator;
  services::JsonStorageFactory* factory = nullptr;
  if (omu::Object<services::JsonStorageFactory, omu::LocatorObjectFactory>::CreateInstance(&locator, &factory) !=
      omu::sOk)
    return 0;
  omu::objptr_t<omu::IIO> source = MemoryFile(text);
  omu::objptr_t<omu::IStorage> root;
  if (factory->Open(source.Get(), true, nullptr, root.Ref()) == omu::sOk) Walk(root.Get(), 0);
  factory->Release();
  return 0;
}
