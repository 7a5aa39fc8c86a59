// Parse and write throughput of the JSON reader and writer on four document
// shapes, side by side with nlohmann-json and RapidJSON on the same text, and
// the reader's own stream and storage paths.
//
//   build/bin/json_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Documents: 0 nested_1MB, 1 numbers, 2 text, 3 records_100MB (about 100 MB of
// small records, built on first use). The reader's benchmarks report
// allocs_per_value (IAllocator calls per parsed value) and model_x_input (the
// growth of resident memory while the parsed model is alive, over the input's
// size); run one benchmark per process (--benchmark_filter) for a clean
// resident figure, or read the process's peak with /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "omu/alloc/alloc_std.h"
#include "omu/fileio/iio.h"
#include "omu/rtl/object.h"
#include "omu/service_locator.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/json/json_text.h"
#include "omu/tracer.h"

namespace {

// Builds four JSON texts in memory and times how fast the reader and writer under test,
// nlohmann-json and RapidJSON parse and write them. Each benchmark takes a document index from its
// range argument and fetches the text through Doc, which builds it once and keeps it. The reader's
// three benchmarks go through RunOmu: Measure first does one counted, untimed parse, then ParseOmu
// is timed over the chosen Path. A Parsed result has no destructor, so whoever gets one must call
// Release. The cached texts, value counts and figures sit in unlocked statics, which fits
// benchmarks registered without extra threads.
constexpr int kDocuments = 4;

// About 1 MB of nested objects and arrays, as a configuration or record dump.
std::string NestedTree() {
  std::string s = "{\"items\":[";
  // The size is tested before each record, so the text ends a little above 1,000,000 bytes, always
  // on a whole record.
  for (int i = 0; s.size() < 1000000; ++i) {
    if (i) s += ",";
    // One record holds 17 values by ValueCounter's count: the record, its id, name and enabled
    // flag, tags with 3 strings, limits with 3 numbers, and children with 2 objects of one number
    // each.
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item" + std::to_string(i) +
         "\",\"enabled\":true,\"tags\":[\"a\",\"b\",\"c\"],\"limits\":{\"low\":" + std::to_string(i % 97) +
         ",\"high\":" + std::to_string(i % 1013) + ",\"ratio\":0.25},\"children\":[{\"k\":1},{\"k\":2}]}";
  }
  return s + "]}";
}

std::string NumberArray() {
  std::string s = "[";
  for (int i = 0; i < 100000; ++i) {
    if (i) s += ",";
    // The product peaks at 99999 * 7919 = 791892081, which still fits an int. The whole part runs
    // over -500000..500002 in scattered order, and the fraction is not padded: i = 1 gives
    // -492081.1, i = 0 gives -500000.0.
    s += std::to_string((i * 7919) % 1000003 - 500000) + "." + std::to_string(i % 1000);
  }
  return s + "]";
}

std::string TextHeavy() {
  std::string s = "{\"messages\":[";
  for (int i = 0; i < 5000; ++i) {
    if (i) s += ",";
    // The doubled backslashes leave JSON escapes in the text: two quotes, a tab and a newline per
    // body. A parser therefore has to decode these strings and cannot take them over byte for
    // byte.
    s += "{\"from\":\"user" + std::to_string(i % 50) +
         "\",\"body\":\"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua. \\\"Quoted\\\" text\\twith tabs\\nand lines.\"}";
  }
  return s + "]}";
}

// About 100 MB of small flat records of five fields, as a data dump.
std::string SmallRecords() {
  std::string s = "[";
  // Reserves beyond the loop's limit: a record is well under 100 bytes, so the million spare bytes
  // cover the last one and the text is never moved while it grows.
  s.reserve(101000000);
  for (int i = 0; s.size() < 100000000; ++i) {
    if (i) s += ",";
    // Six values per record, the object included. For i = 3 the record has id 3, name user3, group
    // 3, active false and score 3.5; active is false whenever i divides by 3.
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"user" + std::to_string(i) + "\",\"group\":" +
         std::to_string(i % 211) + ",\"active\":" + (i % 3 ? "true" : "false") + ",\"score\":" +
         std::to_string(i % 100) + ".5}";
  }
  return s + "]";
}

// Builds a document on first use and returns a reference that stays valid for the life of the
// process. An empty string marks one not built yet, which works because every generator returns at
// least its brackets. The index must be 0..3. Benchmarks call this before their loop, so building
// is not timed.
const std::string& Doc(int which) {
  static std::string docs[kDocuments];
  if (docs[which].empty()) {
    switch (which) {
      case 0: docs[which] = NestedTree(); break;
      case 1: docs[which] = NumberArray(); break;
      case 2: docs[which] = TextHeavy(); break;
      default: docs[which] = SmallRecords(); break;
    }
  }
  return docs[which];
}

// Call this after the timed loop, when the iteration count is final. The names follow the order of
// the cases in Doc. The byte rate is based on the input text for the write benchmarks too, not on
// the length of what they produced.
void Label(benchmark::State& state, int which) {
  static const char* names[] = {"nested_1MB", "numbers", "text", "records_100MB"};
  state.SetLabel(names[which]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Doc(which).size()));
}

// Counts the values (scalars and containers) of a document without keeping it.
struct ValueCounter : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueCounter> {
  // The base handler sends every scalar callback here. Returning true lets the parse go on; false
  // would stop it with an error.
  bool Default() {
    ++count;
    return true;
  }
  // Containers are counted at their start and not at their end, so each counts once.
  bool StartObject() { return Default(); }
  bool StartArray() { return Default(); }
  // Without this override the base would treat a key as a string and count it. As it stands,
  // {"k":1} counts as 2: the object and the number.
  bool Key(const char*, rapidjson::SizeType, bool) { return true; }
  bool EndObject(rapidjson::SizeType) { return true; }
  bool EndArray(rapidjson::SizeType) { return true; }
  std::size_t count = 0;
};

// Counts a document's values once with RapidJSON and keeps the result. Zero can mean "not counted
// yet" because each document has at least its root value. A parse error aborts, since a partial
// count would falsify allocs_per_value.
std::size_t ValuesOf(int which) {
  static std::size_t counts[kDocuments];
  if (!counts[which]) {
    ValueCounter counter;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(Doc(which).c_str());
    if (reader.Parse(stream, counter).IsError()) std::abort();
    counts[which] = counter.count;
  }
  return counts[which];
}

std::size_t ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  // The second field is the resident set in pages. An unreadable one becomes 0, which Measure
  // turns into a figure of 0 or an overstated growth only if a single reading of the two fails.
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The process heap, counting the blocks asked for.
class CountingAllocator : public omu::IAllocator {
 public:
  // Reference counts are constant because the object lives on its creator's stack and must not be
  // destroyed by a Release.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = this;
    return omu::sOk;
  }
  void* Alloc(omu::uint32 size) override {
    ++calls;
    return omu::AllocStd::Instance()->Alloc(size);
  }
  void* Realloc(void* p, omu::uint32 size) override {
    // A Realloc counts as one call whether or not the block moves; Free is not counted. The
    // counter is a plain integer, so parsing has to stay on one thread.
    ++calls;
    return omu::AllocStd::Instance()->Realloc(p, size);
  }
  void Free(void* p) override { omu::AllocStd::Instance()->Free(p); }
  std::size_t calls = 0;
};

// A tracer that turns every level off.
class SilentTracer : public omu::ITracer {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = this;
    return omu::sOk;
  }
  omu::result_t GetMessageBuffer(int, char**, std::size_t) override { return omu::sFalse; }
  omu::result_t CommitMessage(const char*, std::size_t) override { return omu::sOk; }
};

// A locator that offers one allocator and a silent tracer.
class AllocatorLocator : public omu::IServiceLocator {
 public:
  // The allocator is borrowed and must outlive the locator.
  explicit AllocatorLocator(omu::IAllocator* allocator) : m_allocator(allocator) {}
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = this;
    return omu::sOk;
  }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32, void** out) override {
    *out = nullptr;
    omu::IObject* service = nullptr;
    if (iid == OMU_UUID_OF(omu::IAllocator)) service = m_allocator;
    if (iid == OMU_UUID_OF(omu::ITracer)) service = &m_tracer;
    if (!service) return omu::errNoInterface;
    // The caller receives a reference of its own, as from any locator, even though both services
    // here ignore the count.
    service->AddRef();
    *out = service;
    return omu::sOk;
  }

 private:
  omu::IAllocator* m_allocator;
  SilentTracer m_tracer;
};

// A read-only stream over a caller's text, positioned at its start.
class TextIO : public omu::IIO {
 public:
  // Keeps a reference to the text, not a copy, so the string must outlive the stream.
  explicit TextIO(const std::string& text) : m_text(text) {}
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    *out = this;
    return omu::sOk;
  }
  // Hands out the smaller of what is left and what is asked for. With 1000 bytes left and a size
  // of 4096 it copies 1000; the next call reports 0 bytes, still with sOk, and that zero is the
  // end of the text.
  omu::result_t Read(void* buffer, omu::uint32 size, omu::uint32* read) override {
    const std::size_t left = m_text.size() - m_position;
    const std::size_t n = left < size ? left : size;
    std::memcpy(buffer, m_text.data() + m_position, n);
    m_position += n;
    *read = static_cast<omu::uint32>(n);
    return omu::sOk;
  }
  omu::result_t Write(const void*, omu::uint32, omu::uint32*) override { return omu::errAccessDenied; }
  // The stream only runs forward, so each parse needs a new TextIO.
  omu::result_t Seek(omu::uint32, omu::int64, omu::uint64*) override { return omu::errNotSupported; }
  omu::result_t GetPosition(omu::uint64* position) override {
    *position = m_position;
    return omu::sOk;
  }
  omu::result_t GetSize(omu::uint64* size) override {
    *size = m_text.size();
    return omu::sOk;
  }
  omu::result_t SetSize(omu::uint64) override { return omu::errAccessDenied; }
  omu::result_t Flush() override { return omu::sOk; }

 private:
  const std::string& m_text;
  std::size_t m_position = 0;
};

// The enumerators index the second dimension of the table in Measure, so a new path needs a larger
// table.
enum class Path { Range, Stream, Storage };

// What one parse by our reader leaves: a value or a storage tree.
struct Parsed {
  services::IJsonValue* value = nullptr;
  omu::IStorage* storage = nullptr;
  // At most one pointer is set, depending on the path. Clearing both makes a second call do
  // nothing.
  void Release() {
    if (value) value->Destroy();
    if (storage) storage->Release();
    value = nullptr;
    storage = nullptr;
  }
};

Parsed ParseOmu(const std::string& text, Path path, omu::IAllocator* allocator) {
  Parsed parsed;
  omu::result_t result = omu::sOk;
  if (path == Path::Range) {
    const char* current = text.data();
    services::JsonInputRange input(&current, text.data() + text.size());
    result = services::JsonParseValue(&input, &parsed.value, allocator);
  } else if (path == Path::Stream) {
    TextIO io(text);
    services::JsonInputIO input(&io);
    result = services::JsonParseValue(&input, &parsed.value, allocator);
  } else {
    // The other two paths pass a null allocator on to the parser, but a locator has to offer a
    // real one, so null becomes the standard allocator here.
    AllocatorLocator locator(allocator ? allocator : omu::AllocStd::Instance());
    services::JsonStorageFactory* factory = nullptr;
    if (omu::Object<services::JsonStorageFactory, omu::LocatorObjectFactory>::CreateInstance(&locator, &factory) !=
        omu::sOk)
      std::abort();
    TextIO io(text);
    result = factory->Open(&io, true, nullptr, &parsed.storage);
    factory->Release();
  }
  // Anything but sOk ends the process, so a failed and therefore short parse can't enter the
  // timings.
  if (result != omu::sOk) std::abort();
  return parsed;
}

// One untimed parse: its allocations per value and the resident memory the
// model holds, over the input's size. Measured once per document and path in
// a process (repetitions report the first figure: later ones would find the
// heap already grown).
void Measure(benchmark::State& state, int which, Path path) {
  struct Figures {
    // A negative value marks a figure not measured yet; a real ratio can't be below zero.
    double allocsPerValue = -1;
    double modelOverInput = 0;
  };
  static Figures measured[kDocuments][3];
  Figures& figures = measured[which][static_cast<int>(path)];
  if (figures.allocsPerValue < 0) {
    const std::string& text = Doc(which);
    CountingAllocator counting;
    // Taken after the text has been built, so that the text itself is not counted as part of the
    // model.
    const std::size_t before = ResidentBytes();
    Parsed parsed = ParseOmu(text, path, &counting);
    const std::size_t after = ResidentBytes();
    parsed.Release();
    figures.allocsPerValue = static_cast<double>(counting.calls) / static_cast<double>(ValuesOf(which));
    // The sizes are unsigned, so the comparison keeps a shrunken heap from wrapping to a huge
    // number. A growth of 5,000,000 bytes for a text of 1,000,000 gives 5.0.
    figures.modelOverInput =
        after > before ? static_cast<double>(after - before) / static_cast<double>(text.size()) : 0.0;
  }
  state.counters["allocs_per_value"] = figures.allocsPerValue;
  state.counters["model_x_input"] = figures.modelOverInput;
}

void RunOmu(benchmark::State& state, Path path) {
  const int which = static_cast<int>(state.range(0));
  const std::string& text = Doc(which);
  // Runs before the loop, while the timed parses have not yet grown the heap.
  Measure(state, which, path);
  for (auto _ : state) {
    // The null allocator keeps the counting out of the timed parses. Releasing inside the loop
    // charges the cost of freeing the model, as the other two libraries' values are also destroyed
    // within each iteration.
    Parsed parsed = ParseOmu(text, path, nullptr);
    benchmark::DoNotOptimize(parsed.value);
    parsed.Release();
  }
  Label(state, which);
}

void BM_Parse_Omu(benchmark::State& state) { RunOmu(state, Path::Range); }
void BM_ParseStream_Omu(benchmark::State& state) { RunOmu(state, Path::Stream); }
void BM_OpenStorage_Omu(benchmark::State& state) { RunOmu(state, Path::Storage); }

void BM_Parse_Nlohmann(benchmark::State& state) {
  const std::string& text = Doc(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Parse_RapidJson(benchmark::State& state) {
  const std::string& text = Doc(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new document per iteration starts with an empty memory pool, so no parse profits from the
    // blocks of the one before.
    rapidjson::Document value;
    value.Parse(text.data(), text.size());
    if (value.HasParseError()) std::abort();
    benchmark::DoNotOptimize(value);
  }
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Write_Omu(benchmark::State& state) {
  Parsed parsed = ParseOmu(Doc(static_cast<int>(state.range(0))), Path::Range, nullptr);
  for (auto _ : state) {
    // The output string starts empty each time, so its growth is part of the cost, as it is for
    // the fresh string and buffer of the other two writers.
    omu::types::string_t out;
    services::JsonOutput<omu::types::string_t> sink(&out);
    services::WriteJsonValue(parsed.value, &sink, false, 0, services::JsonFormat{-1, -1, 0});
    benchmark::DoNotOptimize(out.data());
  }
  parsed.Release();
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(Doc(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Write_RapidJson(benchmark::State& state) {
  const std::string& text = Doc(static_cast<int>(state.range(0)));
  rapidjson::Document value;
  value.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    // A writer takes one root value, so each iteration needs its own.
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  Label(state, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_Parse_Omu)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJson)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStream_Omu)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStorage_Omu)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// Both bounds are inclusive: writing covers documents 0 to 2 and leaves out the 100 MB one.
BENCHMARK(BM_Write_Omu)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
