// Fuzzes the binary serializer's reader with streams against the fixture record
// family: every record type, with and without an expected type, under the flag
// combinations that change how a stream is read. Half of the inputs are applied
// as byte edits to a valid stream of a rich record, so that deep paths are
// reached without a corpus.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/omu/serialization/serializer_fixture.h"
#include "omu/serialization/binary/binary_serializer.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Harness {
  Harness() {
    serializer = new services::BinarySerializer(&locator, nullptr, 0, true);
    BuildSample();
  }

  void BuildSample() {
    serfix::Order order;
    order.orderId = 300;
    order.customer.assign("customer");
    order.note.assign(u"n\u00f6te\u4e2d");
    order.client = serfix::VersionNumber{1, 2, 3, 4};
    order.lines.resize(2);
    order.lines[1].label.assign("line");
    order.tags.push_back(0xFFFFFFFF);
    order.payload.resize(5);
    const omu::anydescrptr_t<void> holder(&order, &serfix::Order::serObjDescriptor, nullptr);
    const omu::BinaryStreamHeader header{0, 0};
    omu::range output{nullptr, nullptr};
    if (omu::Succeeded(serializer->Serialize(&holder, omu::AllocStd::Instance(), &header, &output, nullptr))) {
      sample.assign(output.begin, output.end);
      omu::AllocStd::Instance()->Free(output.begin);
    }
  }

  serfix::Locator locator;
  services::BinarySerializer* serializer;  // lives for the process
  Bytes sample;
};

Harness& TheHarness() {
  static Harness* harness = new Harness();
  return *harness;
}

const omu::SerObjDescriptor* const kTypes[] = {
    nullptr,  // the type comes from the stream
    &serfix::Order::serObjDescriptor,    &serfix::Lists::serObjDescriptor,   &serfix::Kennel::serObjDescriptor,
    &serfix::Chain::serObjDescriptor,    &serfix::AnyValue::serObjDescriptor, &serfix::Texts::serObjDescriptor,
    &serfix::Optionals::serObjDescriptor, &serfix::Catalog::serObjDescriptor, &serfix::ShapeV2::serObjDescriptor,
    &serfix::Scalars::serObjDescriptor,  &serfix::Dog::serObjDescriptor,     &serfix::HoldsVersion::serObjDescriptor,
};
const uint32_t kFlags[] = {0,
                           omu::binNoHeader,
                           omu::binNoHeader | omu::binNoLengthPrefix,
                           omu::binAbsoluteLengths,
                           omu::binStreamMode,
                           omu::binNoHeader | omu::binAbsoluteLengths | omu::binStreamMode,
                           0x5,
                           omu::binNoLengthPrefix};

// Reads input as a record of the chosen type (created by the reader) with flags.
void ReadOnce(const Bytes& input, const omu::SerObjDescriptor* type, uint32_t flags) {
  Harness& harness = TheHarness();
  omu::anydescrptr_t<void> holder(nullptr, type, nullptr);
  omu::BinaryStreamHeader header{flags, 0};
  omu::const_range range{input.data(), input.data() + input.size()};
  omu::objptr_t<omu::IErrorInfo> error;
  harness.serializer->Deserialize(&holder, &header, &range, error.Ref());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  const omu::SerObjDescriptor* type = kTypes[(selector & 0x0F) % (sizeof(kTypes) / sizeof(kTypes[0]))];
  const uint32_t flags = kFlags[data[1] % (sizeof(kFlags) / sizeof(kFlags[0]))];
  data += 2;
  size -= 2;
  Bytes input;
  if (selector & 0x80) {
    // Edits of the sample stream: pairs of (position, byte), then a length cut.
    input = TheHarness().sample;
    std::size_t i = 0;
    for (; i + 1 < size && !input.empty(); i += 2) input[data[i] % input.size()] ^= data[i + 1];
    if (i < size && !input.empty()) input.resize(input.size() - data[i] % input.size());
    type = (selector & 0x40) ? nullptr : &serfix::Order::serObjDescriptor;
    ReadOnce(input, type, 0);
    return 0;
  }
  input.assign(data, data + size);
  ReadOnce(input, type, flags);
  return 0;
}
