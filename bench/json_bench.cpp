// Parse and write throughput of the JSON reader and writer on three document
// shapes, side by side with nlohmann-json and RapidJSON on the same text.
//
//   build/bin/json_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <string>

#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"

namespace {

// About 1 MB of nested objects and arrays, as a configuration or record dump.
std::string NestedTree() {
  std::string s = "{\"items\":[";
  // The loop is bounded by text length, not by item count: it stops after the item that brings the
  // text to 1000000 characters or more.
  for (int i = 0; s.size() < 1000000; ++i) {
    // The comma goes before each item except the first, so the array has no trailing comma, which
    // JSON forbids.
    if (i) s += ",";
    // The remainders vary the numbers from item to item: item 100 gets low 3 and high 100.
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
    // The first entries are -500000.0 and -492081.1. The largest product, 99999 * 7919, is about
    // 792 million and still fits an int.
    s += std::to_string((i * 7919) % 1000003 - 500000) + "." + std::to_string(i % 1000);
  }
  return s + "]";
}

std::string TextHeavy() {
  std::string s = "{\"messages\":[";
  for (int i = 0; i < 5000; ++i) {
    if (i) s += ",";
    // The doubled backslashes put real JSON escapes (quote, tab, newline) into the text, so a
    // parser has to decode each body instead of copying it unchanged.
    s += "{\"from\":\"user" + std::to_string(i % 50) +
         "\",\"body\":\"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua. \\\"Quoted\\\" text\\twith tabs\\nand lines.\"}";
  }
  return s + "]}";
}

// The first call builds all three documents, and later calls return the same strings. which must
// be 0, 1 or 2, as nothing checks it; callers fetch the text before their timed loop.
const std::string& Doc(int which) {
  static const std::string docs[] = {NestedTree(), NumberArray(), TextHeavy()};
  return docs[which];
}

void Label(benchmark::State& state, int which) {
  static const char* names[] = {"nested_1MB", "numbers", "text"};
  state.SetLabel(names[which]);
  // The writers are also rated by the size of the source text, not by the length of what they
  // produce, so all libraries share the same byte count for a document.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Doc(which).size()));
}

// The caller owns the returned tree and must call Destroy on it. Text that does not parse ends the
// program, so no benchmark goes on with a null value.
services::IJsonValue* ParseOmu(const std::string& text) {
  const char* current = text.data();
  services::JsonInputRange input(&current, text.data() + text.size());
  services::IJsonValue* value = nullptr;
  if (services::JsonParseValue(&input, &value, nullptr) != omu::sOk) std::abort();
  return value;
}

void BM_Parse_Omu(benchmark::State& state) {
  const std::string& text = Doc(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    services::IJsonValue* value = ParseOmu(text);
    benchmark::DoNotOptimize(value);
    // Freeing the tree is part of the timed pass, as it is for the other two libraries, whose
    // values are destroyed at the end of each loop body.
    value->Destroy();
  }
  Label(state, static_cast<int>(state.range(0)));
}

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
    rapidjson::Document value;
    value.Parse(text.data(), text.size());
    // RapidJSON reports bad input through this flag, whereas nlohmann's parse throws, so the check
    // is needed here alone.
    if (value.HasParseError()) std::abort();
    benchmark::DoNotOptimize(value);
  }
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Write_Omu(benchmark::State& state) {
  // The tree is parsed once, outside the loop, so just the writing is timed; the matching Destroy
  // follows after the loop.
  services::IJsonValue* value = ParseOmu(Doc(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // A new string for each pass makes its growth part of the cost, as with the fresh string and
    // StringBuffer of the other writers.
    omu::types::string_t out;
    services::JsonOutput<omu::types::string_t> sink(&out);
    services::WriteJsonValue(value, &sink, false, 0, services::JsonFormat{-1, -1, 0});
    benchmark::DoNotOptimize(out.data());
  }
  value->Destroy();
  Label(state, static_cast<int>(state.range(0)));
}

void BM_Write_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(Doc(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // dump() without arguments writes compact text, with no indentation or line breaks.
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
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Accept walks the document and sends each value to the writer as an event, which appends the
    // text to buffer.
    value.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  Label(state, static_cast<int>(state.range(0)));
}

}  // namespace

// DenseRange(0, 2) runs 0, 1 and 2, which index both the documents in Doc and the names in Label.
// A further document needs an entry in both and a wider range in all six registrations.
BENCHMARK(BM_Parse_Omu)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Omu)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
