// Write and read throughput of the XML storage on a tree of 100,000 values
// (10,000 nodes of 10 values: numbers, texts, a double and a bool), side by side
// with TinyXML used directly on the same document (the anchor) and, when it is
// installed, pugixml. Writing builds the tree and prints it into memory; reading
// parses the printed document and reads every value into its type. Reported as
// bytes/s of the document (MB/s).
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef ZUL_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include "../tests/omu/serialization/serializer_fixture.h"
#include "omu/rtl/object.h"
#include "omu/storage/xml/xml_storage_factory.h"

namespace {

constexpr int kNodes = 10000;
// The write loops use a literal bound of 6 for this table and 2 for kTextNames, while the read
// loops walk the arrays themselves, so a name added here also needs a new bound in every writer.
constexpr const char* kNumberNames[] = {"id", "port", "count", "flags", "size", "weight"};
constexpr const char* kTextNames[] = {"name", "label"};

// Values depend on node and field alone, so every library is given the same data; TextOf(3, 1) is
// "text value 22".
std::string TextOf(int node, int field) { return "text value " + std::to_string(node * 7 + field); }
// NumberOf(2, 1) is 262 + 7919 = 8181. The largest value, NumberOf(9999, 5), is 1349464, so the
// int arithmetic stays in range before the cast.
omu::uint32 NumberOf(int node, int field) { return static_cast<omu::uint32>(node * 131 + field * 7919); }
// Quarter steps are exact in binary, and the largest, 2499.75, fits in the eight significant
// digits that the TinyXML writer prints.
double RatioOf(int node) { return node * 0.25; }

// An omu::IIO over a string in memory, for the storage's save and open.
class StringIO : public omu::IIO {
 public:
  // References are not counted: the object lives on its caller's stack, so whatever holds a
  // pointer to it must be finished before that scope ends.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t Read(void* buffer, omu::uint32 size, omu::uint32* read) override {
    // A read past the end is cut short and still returns sOk, so only the count shows it: with 10
    // bytes of text and position 8, a request for 5 copies 2.
    const std::size_t n = std::min<std::size_t>(size, text.size() - position);
    std::memcpy(buffer, text.data() + position, n);
    position += n;
    *read = static_cast<omu::uint32>(n);
    return omu::sOk;
  }
  omu::result_t Write(const void* buffer, omu::uint32 size, omu::uint32* written) override {
    // Overwrites the bytes under the position and appends the rest: with 10 bytes of text at
    // position 8, writing 5 replaces 2 and leaves 13.
    text.replace(position, std::min<std::size_t>(size, text.size() - position), static_cast<const char*>(buffer), size);
    position += size;
    *written = size;
    return omu::sOk;
  }
  omu::result_t Seek(omu::uint32, omu::int64 offset, omu::uint64* out) override {
    // The offset is taken from the start of the text, whatever the first argument holds.
    position = static_cast<std::size_t>(offset);
    if (out) *out = position;
    return omu::sOk;
  }
  omu::result_t GetPosition(omu::uint64* out) override {
    *out = position;
    return omu::sOk;
  }
  omu::result_t GetSize(omu::uint64* size) override {
    *size = text.size();
    return omu::sOk;
  }
  omu::result_t SetSize(omu::uint64 size) override {
    text.resize(static_cast<std::size_t>(size));
    // The position moves to the new end, so SetSize(0) both empties the text and rewinds it for
    // the next write.
    position = text.size();
    return omu::sOk;
  }
  omu::result_t Flush() override { return omu::sOk; }

  std::string text;
  std::size_t position = 0;
};

struct Storage {
  Storage() {
    // Members are built before this body runs, and locator precedes factory, so the locator is
    // ready when the factory is created through it.
    omu::Object<services::XmlStorageFactory2, omu::LocatorObjectFactory>::CreateInstance(&locator, factory.Ref());
  }
  serfix::Locator locator;
  omu::objptr_t<omu::IXmlStorageFactory2> factory;
};

Storage& GetStorage() {
  // Created on the first call, then shared by all benchmarks. It is deliberately not deleted, so
  // no destructor runs for it at exit.
  static Storage* storage = new Storage;
  return *storage;
}

void WriteThroughStorage(StringIO& io) {
  omu::objptr_t<omu::IStorage> root;
  const omu::types::string_t rootName("root");
  GetStorage().factory->CreateNew(&io, &rootName, root.Ref());
  // One variant carries all ten values of a node in turn; each assign replaces the value and type
  // left by the previous one.
  omu::types::variant_t v;
  for (int n = 0; n < kNodes; ++n) {
    omu::objptr_t<omu::IStorage> node;
    root->AppendNode("record", node.Ref());
    for (int f = 0; f < 6; ++f) {
      v.assign(NumberOf(n, f));
      node->SetValue(kNumberNames[f], &v, 0);
    }
    for (int f = 0; f < 2; ++f) {
      v.assign(TextOf(n, f).c_str());
      node->SetValue(kTextNames[f], &v, 0);
    }
    v.assign(RatioOf(n));
    node->SetValue("ratio", &v, 0);
    v.assign(n % 2 == 0);
    node->SetValue("on", &v, 0);
  }
  // Must follow the last SetValue, because callers take io.text as the complete document as soon
  // as this function returns.
  root->Flush();
}

// The document both sides write and read.
const std::string& Document() {
  // Built once through the storage, then shared; its size is also the byte count credited to every
  // benchmark, which keeps their MB/s figures comparable.
  static const std::string* document = [] {
    StringIO io;
    WriteThroughStorage(io);
    return new std::string(io.text);
  }();
  return *document;
}

void BM_XmlStorage_Write(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh stream per iteration makes each pass write a whole document from empty text.
    StringIO io;
    WriteThroughStorage(io);
    benchmark::DoNotOptimize(io.text.data());
  }
  // Document() is called after the timed loop here, so building it is not measured. A document of
  // 1,000,000 bytes and 50 iterations would report 50,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void BM_XmlStorage_Read(benchmark::State& state) {
  omu::uint64 sum = 0;
  for (auto _ : state) {
    StringIO io;
    // Each pass parses its own copy from position 0. Since io is declared before root, root is
    // released before the stream goes away.
    io.text = Document();
    omu::objptr_t<omu::IStorage> root;
    GetStorage().factory->Open(&io, true, root.Ref());
    omu::uint32 count = 0;
    root->GetNodesCount(&count);
    omu::types::variant_t number, text, ratio, on;
    for (omu::uint32 i = 0; i < count; ++i) {
      omu::objptr_t<omu::IStorage> node;
      root->GetNode(i, node.Ref());
      for (const char* name : kNumberNames) {
        // The wanted type is set again before each GetValue, and the as<> that follows must name
        // the same type.
        number.set_default(omu::types::vtUInt32);
        node->GetValue(name, &number, 0);
        sum += number.as<omu::uint32>();
      }
      for (const char* name : kTextNames) {
        text.set_default(omu::types::vtString);
        node->GetValue(name, &text, 0);
        sum += text.as<omu::types::string_t>().size();
      }
      ratio.set_default(omu::types::vtDouble);
      node->GetValue("ratio", &ratio, 0);
      on.set_default(omu::types::vtBool);
      node->GetValue("on", &on, 0);
      // The sum only gives the values a use, so that the reads cannot be optimized away; a ratio
      // of 1.25 adds 1.
      sum += static_cast<omu::uint64>(ratio.as<double>()) + on.as<bool>();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void BM_TinyXml_Write(benchmark::State& state) {
  for (auto _ : state) {
    TiXmlDocument document;
    auto* root = new TiXmlElement("root");
    // LinkEndChild hands ownership to the parent, so the document frees the whole tree and nothing
    // here is deleted by hand.
    document.LinkEndChild(root);
    // Reused for each number, since SetAttribute keeps its own copy. std::to_chars writes no
    // terminator, so the loop adds one; 32 bytes leave ample room.
    char digits[32];
    for (int n = 0; n < kNodes; ++n) {
      auto* node = new TiXmlElement("record");
      root->LinkEndChild(node);
      for (int f = 0; f < 6; ++f) {
        *std::to_chars(digits, digits + sizeof digits, NumberOf(n, f)).ptr = '\0';
        node->SetAttribute(kNumberNames[f], digits);
      }
      for (int f = 0; f < 2; ++f) node->SetAttribute(kTextNames[f], TextOf(n, f).c_str());
      std::snprintf(digits, sizeof digits, "%.8g", RatioOf(n));
      node->SetAttribute("ratio", digits);
      node->SetAttribute("on", n % 2 == 0 ? "1" : "0");
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\r\n");
    document.Accept(&printer);
    // Copying the printed text is part of the measured work, so this side also ends with a string
    // of its own.
    std::string text(printer.CStr(), printer.Size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void BM_TinyXml_Read(benchmark::State& state) {
  omu::uint64 sum = 0;
  for (auto _ : state) {
    // The storage copies the stream into a buffer of its own; so does this.
    const std::string text = Document();
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    for (TiXmlElement* node = document.RootElement()->FirstChildElement(); node;
         node = node->NextSiblingElement()) {
      for (const char* name : kNumberNames) {
        // This overload returns a pointer to the value held by the document, or null when the
        // attribute is absent, which then adds 0.
        const std::string* value = node->Attribute(std::string(name));
        sum += value ? std::strtoul(value->c_str(), nullptr, 10) : 0;
      }
      for (const char* name : kTextNames) {
        const std::string* value = node->Attribute(std::string(name));
        // Copies the text so that the cost of obtaining an owned string is included.
        std::string copy = value ? *value : std::string();
        sum += copy.size();
      }
      double ratio = 0;
      node->QueryDoubleAttribute("ratio", &ratio);
      int on = 0;
      node->QueryIntAttribute("on", &on);
      sum += static_cast<omu::uint64>(ratio) + static_cast<omu::uint64>(on);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

#ifdef ZUL_BENCH_PUGIXML
struct StringWriter : pugi::xml_writer {
  // pugixml hands over its output in chunks, so each call appends.
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

void BM_Pugixml_Write(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("root");
    for (int n = 0; n < kNodes; ++n) {
      pugi::xml_node node = root.append_child("record");
      for (int f = 0; f < 6; ++f) node.append_attribute(kNumberNames[f]) = NumberOf(n, f);
      for (int f = 0; f < 2; ++f) node.append_attribute(kTextNames[f]) = TextOf(n, f).c_str();
      node.append_attribute("ratio") = RatioOf(n);
      node.append_attribute("on") = n % 2 == 0 ? "1" : "0";
    }
    StringWriter writer;
    document.save(writer, "    ", pugi::format_indent | pugi::format_no_declaration);
    benchmark::DoNotOptimize(writer.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void BM_Pugixml_Read(benchmark::State& state) {
  omu::uint64 sum = 0;
  for (auto _ : state) {
    pugi::xml_document document;
    // load_buffer parses a private copy, leaving the shared document unchanged for later
    // iterations.
    document.load_buffer(Document().data(), Document().size());
    for (pugi::xml_node node : document.first_child().children()) {
      for (const char* name : kNumberNames) sum += node.attribute(name).as_uint();
      // Measures the length in place, without copying the text out of the parsed tree.
      for (const char* name : kTextNames) sum += std::strlen(node.attribute(name).value());
      sum += static_cast<omu::uint64>(node.attribute("ratio").as_double()) + node.attribute("on").as_uint();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}
#endif

}  // namespace

// Each storage benchmark is registered just before its TinyXML counterpart, so the pairs sit
// together in the report.
BENCHMARK(BM_XmlStorage_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyXml_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlStorage_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyXml_Read)->Unit(benchmark::kMillisecond);
#ifdef ZUL_BENCH_PUGIXML
BENCHMARK(BM_Pugixml_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_Read)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
