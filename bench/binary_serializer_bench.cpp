// Write and read throughput of the binary serializer on a record with strings,
// vectors and nested records, side by side with the same data through cereal's
// portable binary archive. Reported as bytes/s (MB/s) and items/s (records/s).
#include <benchmark/benchmark.h>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/omu/serialization/serializer_fixture.h"
#include "omu/serialization/binary/binary_serializer.h"

namespace {

// These three counts set how heavy the record is: 16 nested records, 32 tags and 256 payload
// bytes. The omu benchmarks serialize into fixed buffers of 64 KiB, so much larger counts need
// larger buffers there.
constexpr int kLines = 16;
constexpr int kTags = 32;
constexpr int kPayload = 256;

// The omu benchmarks serialize this object itself and MakeStdOrder copies it, so a value changed
// here reaches both sides, except for the client version, which is spelled out again there.
serfix::Order MakeOrder() {
  serfix::Order order;
  order.orderId = 123456;
  order.customer.assign("Customer Name Of Some Length");
  order.note.assign(u"Deliver before noon, ring twice");
  order.client = serfix::VersionNumber{1, 2, 3, 4};
  order.lines.resize(kLines);
  for (int i = 0; i < kLines; ++i) {
    // Codes run 1000, 1037, 1074 and so on up to 1555 for the sixteenth line.
    order.lines[i].code = static_cast<uint32_t>(1000 + i * 37);
    order.lines[i].label.assign("line item description");
  }
  // Tags run from 0 to 31 * 4099 = 127069, so the list mixes values that fit one, two and three
  // bytes.
  for (int i = 0; i < kTags; ++i) order.tags.push_back(static_cast<uint32_t>(i * 4099));
  order.payload.resize(kPayload);
  // With 256 entries every byte value from 0 to 255 occurs once; a larger kPayload would wrap
  // around through the cast.
  for (int i = 0; i < kPayload; ++i) order.payload[i] = static_cast<unsigned char>(i);
  return order;
}

// The same data in standard types, as cereal serializes them.
struct StdVersion {
  uint16_t major, minor, revision, build;
  // cereal calls this one template for both directions, and the archive type decides whether the
  // fields are written or read. The argument order is therefore the stream layout.
  template <class A>
  void serialize(A& a) {
    a(major, minor, revision, build);
  }
};
struct StdItem {
  uint32_t code;
  std::string label;
  template <class A>
  void serialize(A& a) {
    a(code, label);
  }
};
struct StdOrder {
  uint32_t orderId;
  std::string customer;
  std::u16string note;
  StdVersion client;
  std::vector<StdItem> lines;
  std::vector<uint32_t> tags;
  std::vector<unsigned char> payload;
  template <class A>
  void serialize(A& a) {
    // Each element of lines goes through StdItem::serialize and client through
    // StdVersion::serialize.
    a(orderId, customer, note, client, lines, tags, payload);
  }
};

StdOrder MakeStdOrder() {
  const serfix::Order order = MakeOrder();
  // A local variable named std does not disturb std::string further down, because lookup of a name
  // before :: considers just namespaces, types and templates.
  StdOrder std;
  std.orderId = order.orderId;
  // Copying through c_str() stops at the first null character, which is enough because the texts
  // set in MakeOrder contain none.
  std.customer.assign(order.customer.c_str());
  std.note.assign(order.note.c_str());
  std.client = StdVersion{1, 2, 3, 4};
  for (const auto& line : order.lines) std.lines.push_back(StdItem{line.code, std::string(line.label.c_str())});
  std.tags.assign(order.tags.begin(), order.tags.end());
  std.payload.assign(order.payload.begin(), order.payload.end());
  return std;
}

struct OmuHarness {
  // The serializer receives the address of locator, so locator is declared first: it is built
  // before the serializer and destroyed after it.
  OmuHarness() { serializer.Attach(new services::BinarySerializer(&locator, nullptr, 0, true)); }
  serfix::Locator locator;
  omu::objptr_t<services::BinarySerializer> serializer;
};

// Called after the timed loop, when the iteration count is final. The bytes argument is the size
// of one record's stream, so 1000 passes over a 700-byte stream report 700000 bytes.
void Report(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}

void BM_OmuWrite(benchmark::State& state) {
  OmuHarness harness;
  serfix::Order order = MakeOrder();
  const omu::anydescrptr_t<void> holder(&order, &serfix::Order::serObjDescriptor, nullptr);
  const omu::BinaryStreamHeader header{0, 0};
  std::vector<unsigned char> buffer(64 * 1024);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The range goes in as the whole buffer and its extent is read back below as the stream size.
    // It has to be set anew in each pass, or the next call would start from the previous result's
    // bounds.
    omu::range output{buffer.data(), buffer.data() + buffer.size()};
    if (omu::Failed(harness.serializer->Serialize(&holder, nullptr, &header, &output, nullptr))) {
      // SkipWithError only marks the run as failed; leaving the loop takes the break.
      state.SkipWithError("serialize failed");
      break;
    }
    bytes = static_cast<std::size_t>(output.end - output.begin);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state, bytes);
}

void BM_OmuRead(benchmark::State& state) {
  OmuHarness harness;
  serfix::Order order = MakeOrder();
  const omu::anydescrptr_t<void> source(&order, &serfix::Order::serObjDescriptor, nullptr);
  const omu::BinaryStreamHeader writeHeader{0, 0};
  std::vector<unsigned char> buffer(64 * 1024);
  omu::range output{buffer.data(), buffer.data() + buffer.size()};
  harness.serializer->Serialize(&source, nullptr, &writeHeader, &output, nullptr);
  const std::size_t bytes = static_cast<std::size_t>(output.end - output.begin);
  // One target serves all passes, as in BM_CerealRead, so neither side pays for constructing the
  // record.
  serfix::Order target;
  for (auto _ : state) {
    omu::anydescrptr_t<void> holder(&target, &serfix::Order::serObjDescriptor, nullptr);
    omu::BinaryStreamHeader header{0, 0};
    // The input ends at the bytes really produced, not at the end of the 64 KiB buffer.
    omu::const_range input{buffer.data(), buffer.data() + bytes};
    if (omu::Failed(harness.serializer->Deserialize(&holder, &header, &input, nullptr))) {
      state.SkipWithError("deserialize failed");
      break;
    }
    benchmark::DoNotOptimize(target.orderId);
  }
  Report(state, bytes);
}

void BM_CerealWrite(benchmark::State& state) {
  StdOrder order = MakeStdOrder();
  std::ostringstream stream;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Rewinding makes each pass overwrite the last one, so the stream does not grow and tellp()
    // below gives the length of one record.
    stream.seekp(0);
    {
      // A new archive per pass writes its one-byte endianness marker again, so that byte is part
      // of both the time and the size.
      cereal::PortableBinaryOutputArchive archive(stream);
      archive(order);
    }
    bytes = static_cast<std::size_t>(stream.tellp());
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, bytes);
}

void BM_CerealRead(benchmark::State& state) {
  StdOrder order = MakeStdOrder();
  std::ostringstream out;
  {
    cereal::PortableBinaryOutputArchive archive(out);
    archive(order);
  }
  const std::string bytes = out.str();
  std::istringstream stream(bytes);
  StdOrder target;
  for (auto _ : state) {
    // The clear comes first because seekg does nothing on a stream whose fail bit is set.
    stream.clear();
    stream.seekg(0);
    // The archive's constructor reads the endianness marker, so it must be built after the rewind,
    // once for each pass.
    cereal::PortableBinaryInputArchive archive(stream);
    archive(target);
    benchmark::DoNotOptimize(target.orderId);
  }
  Report(state, bytes.size());
}

BENCHMARK(BM_OmuWrite);
BENCHMARK(BM_CerealWrite);
BENCHMARK(BM_OmuRead);
BENCHMARK(BM_CerealRead);

}  // namespace

BENCHMARK_MAIN();
