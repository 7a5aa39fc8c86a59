// Fuzzes the XML storage's load-and-walk path: the input is parsed as a
// document, every node and value is walked and read into each value type,
// directly and through the values-free adapter; then the tree is changed,
// saved, and the saved text must open again with the same shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/omu/serialization/serializer_fixture.h"
#include "omu/rtl/object.h"
#include "omu/storage/xml/values_free_storage_adapter_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "omu/text/conversions.h"

namespace {

using omu::IStorage;
using omu::objptr_t;
using omu::uint32;

struct Harness {
  Harness() {
    omu::Object<services::XmlStorageFactory, omu::LocatorObjectFactory>::CreateInstance(&locator, factory.Ref());
    omu::Object<omu::ValuesFreeStorageAdapterFactoryImpl, omu::LocatorObjectFactory>::CreateInstance(
        &locator, adapters.Ref());
  }
  serfix::Locator locator;
  objptr_t<omu::IXmlStorageFactory> factory;
  objptr_t<omu::IValuesFreeStorageAdapterFactory> adapters;
};

// Built on the first input and reused for all later ones, so the factories keep their state
// between inputs. The object is never deleted, so no destructor runs at process exit.
Harness& GetHarness() {
  static Harness* harness = new Harness;
  return *harness;
}

constexpr uint32 kTags[] = {omu::types::vtEmpty,     omu::types::vtBool,       omu::types::vtInt8,
                            omu::types::vtUInt16,    omu::types::vtInt32,      omu::types::vtUInt64,
                            omu::types::vtDouble,    omu::types::vtDateTime,   omu::types::vtString,
                            omu::types::vtU16String, omu::types::vtByteVector, omu::types::vtRecord};

// Walks node and below; returns the number of nodes seen.
uint32 Walk(IStorage* node, unsigned depth) {
  uint32 seen = 1;
  uint32 size = 0;
  // Asks with no buffer first. The size argument is in and out, so it is set to the room in name
  // again before each later call.
  node->GetName(nullptr, &size);
  char name[64];
  size = sizeof name;
  node->GetName(name, &size);
  uint32 values = 0;
  if (omu::Succeeded(node->GetValuesCount(&values))) {
    // Runs one index past the end on purpose: with 2 values it tries 0, 1 and 2, and the last must
    // be refused without harm.
    for (uint32 i = 0; i <= values; ++i) {
      size = sizeof name;
      const bool named = omu::Succeeded(node->GetValueName(i, name, &size));
      for (uint32 tag : kTags) {
        omu::types::variant_t v;
        v.set_default(tag);
        node->GetValue(i, &v, 0);
        // Skipped when the name could not be read, since name would then still hold text from an
        // earlier call.
        if (named) node->GetValue(name, &v, 0);
      }
      // A destination of fixed size, 4 bytes, whatever the length of the stored value.
      omu::uint8 range[4] = {};
      omu::types::variant_t r;
      r.assign(omu::types::byte_range_t{range, range + 4});
      node->GetValue(i, &r, 0);
    }
  }
  omu::types::variant_t text;
  node->GetValue("", &text, 0);
  uint32 nodes = 0;
  // Bounds the recursion. The root has depth 0, so nodes at depth 64 are still counted but their
  // children are not; equal trees are cut at the same place and still give equal counts.
  if (depth < 64 && omu::Succeeded(node->GetNodesCount(&nodes))) {
    for (uint32 i = 0; i <= nodes; ++i) {
      objptr_t<IStorage> child;
      if (omu::Failed(node->GetNode(i, child.Ref()))) continue;
      seen += Walk(child.Get(), depth + 1);
      size = sizeof name;
      if (omu::Succeeded(node->GetNodeName(i, name, &size))) {
        objptr_t<IStorage> byName;
        // The lookup by name is only exercised; the child was already counted through its index.
        node->GetNode(name, byName.Ref());
      }
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = GetHarness();
  const std::string text(reinterpret_cast<const char*>(data), size);

  objptr_t<IStorage> root;
  // The text ends at its first zero byte, so any input after that is ignored. Refused text is a
  // normal outcome, not a finding.
  if (omu::Failed(h.factory->CreateFromText(text.c_str(), root.Ref()))) return 0;
  const uint32 nodes = Walk(root.Get(), 0);
  objptr_t<IStorage> adapter;
  if (omu::Succeeded(h.adapters->CreateAdapter(root.Get(), adapter.Ref()))) Walk(adapter.Get(), 0);
  root.Reset();
  adapter.Reset();

  // Changed and saved, the document must open again with the same nodes.
  omu::types::u16string_t wide;
  // Converts up to the same zero byte, so both factory calls parse the same document.
  if (omu::Failed(omu::text::detail::ConvertMbcsToUtf16(text.c_str(), text.c_str() + std::strlen(text.c_str()),
                                                        wide)) ||
      wide.empty())
    return 0;
  objptr_t<IStorage> writable;
  if (omu::Failed(h.factory->CreateFromWideText(&wide, false, writable.Ref()))) return 0;
  omu::types::variant_t value;
  // Outer spaces, markup characters and quotes make the save depend on correct escaping.
  value.assign("  x & <y> \"z\"  ");
  writable->SetValue("", &value, 0);
  // XML names cannot start with a digit, so this name and "1st" below test how such names are
  // stored. Refusal is allowed: the results are ignored.
  writable->SetValue("0added", &value, 0);
  objptr_t<IStorage> appended;
  writable->AppendNode("1st", appended.Ref());
  // Takes the added node out again, so the count can match the one from before the changes.
  if (appended) writable->RemoveNode("1st");
  if (omu::Failed(writable->Flush())) std::abort();
  writable.Reset();
  objptr_t<IStorage> reread;
  if (omu::Failed(h.factory->CreateFromWideText(&wide, true, reread.Ref()))) std::abort();
  // Walk counts nodes and not values, so the values set above do not alter the total.
  if (Walk(reread.Get(), 0) != nodes) std::abort();
  return 0;
}
