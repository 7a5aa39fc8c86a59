// The binary serializer walks plain values, vectors and embedded records along
// a plan made once per record type. A field with a handler that declines is
// walked by the walker's general path instead; so a "declining" copy of a
// record type (every entry with such a handler, nested types and vector
// elements declining too) must give the same stream, the same records read,
// the same results and the same error chains as the type itself. Vectors of
// plain-value records are read by a fused decoder that hands the rest of the
// vector back at the first element it cannot take: truncated, corrupted and
// older or newer element data compare it with the walk too.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "binary_fixture.h"

namespace serfix {

// Vectors of records of nothing but plain values, as the fused decoder reads them.
struct PlainVectors {
  vector_t<Scalars> scalars;
  vector_t<VersionNumber> versions;
  vector_t<Texts> texts;
  vector_t<Item> items;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000050);
};
// One record type as written by an older and a newer element table.
struct PointsV1 {
  vector_t<PointV1> points;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000051);
};
struct PointsV2 {
  vector_t<PointV2> points;
  uint32 after = 0;
  OMU_SEROBJ_RECORD(0x5e000051);
};

inline const omu::SerObjFieldDescriptor kPlainVectorsFields[] = {
    sf::RecordVector<vector_t<Scalars>>("scalars", OMU_SERFIELD_AT(PlainVectors, scalars)),
    sf::RecordVector<vector_t<VersionNumber>>("versions", OMU_SERFIELD_AT(PlainVectors, versions)),
    sf::RecordVector<vector_t<Texts>>("texts", OMU_SERFIELD_AT(PlainVectors, texts)),
    sf::RecordVector<vector_t<Item>>("items", OMU_SERFIELD_AT(PlainVectors, items)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(PlainVectors, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kPointsV1Fields[] = {
    sf::RecordVector<vector_t<PointV1>>("points", OMU_SERFIELD_AT(PointsV1, points)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(PointsV1, after)),
    sf::End(),
};
inline const omu::SerObjFieldDescriptor kPointsV2Fields[] = {
    sf::RecordVector<vector_t<PointV2>>("points", OMU_SERFIELD_AT(PointsV2, points)),
    sf::Value(st::DWord, "after", OMU_SERFIELD_AT(PointsV2, after)),
    sf::End(),
};
OMU_SEROBJ_DEFINE_RECORD(PlainVectors, "PlainVectors", kPlainVectorsFields);
OMU_SEROBJ_DEFINE_RECORD(PointsV1, "Points", kPointsV1Fields);
OMU_SEROBJ_DEFINE_RECORD(PointsV2, "Points", kPointsV2Fields);

namespace {

class DecliningHandler final : public omu::SerObjFieldHandler {
 public:
  omu::result_t WriteBinary(const void*, vector_t<unsigned char>&) const override { return omu::errNotImplemented; }
  omu::result_t WriteStorage(const void*, omu::IStorage*) const override { return omu::errNotImplemented; }
  omu::result_t ReadBinary(void**, const unsigned char*, uint32) const override { return omu::errNotImplemented; }
  omu::result_t ReadStorage(void**, omu::IStorage*) const override { return omu::errNotImplemented; }
};
const DecliningHandler kDeclining;

const omu::SerObjDescriptor* DecliningCopyOf(const omu::SerObjDescriptor* original);

// A vector helper that reports the declining copy of its element type.
class DecliningVectorHelper final : public omu::SerVectorHelper {
 public:
  explicit DecliningVectorHelper(const omu::SerVectorHelper* original) : m_original(original) {}
  omu::result_t Resize(void* v, uint32 n) const override { return m_original->Resize(v, n); }
  omu::result_t GetSize(const void* v, uint32* n) const override { return m_original->GetSize(v, n); }
  omu::result_t GetItem(void* v, uint32 i, void** item) const override { return m_original->GetItem(v, i, item); }
  omu::result_t GetItemSize(uint32* size) const override { return m_original->GetItemSize(size); }
  omu::result_t GetItemDescriptor(const omu::SerObjDescriptor** descriptor) const override {
    const omu::result_t result = m_original->GetItemDescriptor(descriptor);
    if (omu::Succeeded(result)) *descriptor = DecliningCopyOf(*descriptor);
    return result;
  }

 private:
  const omu::SerVectorHelper* m_original;
};

// The declining copy of one record type; copies live for the whole test binary.
struct DecliningType {
  omu::SerObjDescriptor descriptor{};
  std::vector<omu::SerObjFieldDescriptor> fields;
  std::vector<std::unique_ptr<omu::SerObjTypeInfo>> typeInfos;
  std::vector<std::unique_ptr<const omu::SerObjDescriptor*>> nested;
  std::vector<std::unique_ptr<DecliningVectorHelper>> helpers;

  const omu::SerVectorHelper* Helper(const omu::SerVectorHelper* original) {
    if (!original) return nullptr;
    helpers.push_back(std::make_unique<DecliningVectorHelper>(original));
    return helpers.back().get();
  }

  void Decline(omu::SerObjFieldDescriptor& entry) {
    entry.handler = &kDeclining;
    if (const omu::SerObjTypeInfo* info = entry.GetTypeInfo()) {
      auto copy = std::make_unique<omu::SerObjTypeInfo>(*info);
      copy->vectorHelper = Helper(info->vectorHelper);
      if (info->descriptor && *info->descriptor) {
        nested.push_back(std::make_unique<const omu::SerObjDescriptor*>(DecliningCopyOf(*info->descriptor)));
        copy->descriptor = nested.back().get();
      }
      entry.typeInfo = copy.get();
      typeInfos.push_back(std::move(copy));
    } else if (entry.typeInfo) {
      entry.typeInfo = Helper(static_cast<const omu::SerVectorHelper*>(entry.typeInfo));
    }
  }
};

const omu::SerObjDescriptor* DecliningCopyOf(const omu::SerObjDescriptor* original) {
  static std::map<const omu::SerObjDescriptor*, std::unique_ptr<DecliningType>> copies;
  std::unique_ptr<DecliningType>& slot = copies[original];
  if (slot) return &slot->descriptor;
  slot = std::make_unique<DecliningType>();
  DecliningType& type = *slot;
  const omu::SerObjFieldDescriptor* entry = original->fields;
  for (; !entry->IsEndOfTable(); ++entry) type.fields.push_back(*entry);
  type.fields.push_back(*entry);
  type.descriptor = *original;
  type.descriptor.fields = type.fields.data();
  for (std::size_t i = 0; i + 1 < type.fields.size(); ++i) type.Decline(type.fields[i]);
  return &type.descriptor;
}

// One level of an error chain as a caller sees it.
struct ErrorLevel {
  omu::result_t result;
  string_t recordTypeName;
  string_t fieldName;
  uint32 index;
  uint32 dataSize;
  bool operator==(const ErrorLevel& o) const {
    return result == o.result && recordTypeName == o.recordTypeName && fieldName == o.fieldName &&
           index == o.index && dataSize == o.dataSize;
  }
};

std::vector<ErrorLevel> Levels(omu::IErrorInfo* error) {
  std::vector<ErrorLevel> levels;
  omu::objptr_t<omu::IBinarySerializerErrorContext> level;
  if (!error || omu::Failed(error->QueryInterface(OMU_UUID_OF(omu::IBinarySerializerErrorContext), level.RefVoid())))
    return levels;
  while (level) {
    ErrorLevel seen{};
    omu::objptr_t<omu::IErrorInfo> info;
    level->QueryInterface(OMU_UUID_OF(omu::IErrorInfo), info.RefVoid());
    info->GetResult(&seen.result);
    omu::SerializerFieldInfo field;
    level->GetFieldInfo(&field);
    seen.recordTypeName = field.recordTypeName;
    seen.fieldName = field.fieldName;
    seen.index = field.index;
    level->GetDataSize(&seen.dataSize);
    levels.push_back(seen);
    omu::objptr_t<omu::IBinarySerializerErrorContext> next;
    level->GetInnerContext(next.Ref());
    level = std::move(next);
  }
  return levels;
}

struct Outcome {
  omu::result_t result;
  Bytes bytes;  // the stream written, or the record read written back
  uint32 consumed;
  std::vector<ErrorLevel> errors;
};

class BinaryWalkEquivalence : public ::testing::Test {
 protected:
  BinaryWalkEquivalence() {
    fixture.locator().registry().RegisterMetaInfo(&PlainVectors::serObjDescriptor);
    fixture.locator().registry().RegisterMetaInfo(&PointsV2::serObjDescriptor);
  }

  // Writes record as type descriptor into a buffer of capacity bytes (none: from the allocator).
  Outcome Write(const void* record, const omu::SerObjDescriptor* descriptor, uint32 flags, std::size_t capacity) {
    const omu::anydescrptr_t<void> holder(const_cast<void*>(record), descriptor, nullptr);
    const omu::BinaryStreamHeader header{flags, 0};
    Bytes buffer(capacity);
    omu::range output{buffer.data(), buffer.data() + buffer.size()};
    omu::objptr_t<omu::IErrorInfo> error;
    Outcome outcome{};
    outcome.result = fixture.serializer2()->Serialize(&holder, capacity ? nullptr : omu::AllocStd::Instance(),
                                                      &header, &output, error.Ref());
    if (omu::Succeeded(outcome.result)) {
      outcome.bytes.assign(output.begin, output.end);
      if (output.begin != buffer.data()) omu::AllocStd::Instance()->Free(output.begin);
    }
    outcome.errors = Levels(error.Get());
    return outcome;
  }

  // Reads stream into a default record of type T through descriptor; the
  // record read comes back as its stream (written through T's own type).
  template <class T>
  Outcome Read(const Bytes& stream, const omu::SerObjDescriptor* descriptor, uint32 flags) {
    T record;
    omu::anydescrptr_t<void> holder(&record, descriptor, nullptr);
    omu::BinaryStreamHeader header{flags, 0};
    omu::const_range input{stream.data(), stream.data() + stream.size()};
    omu::objptr_t<omu::IErrorInfo> error;
    Outcome outcome{};
    outcome.result = fixture.serializer2()->Deserialize(&holder, &header, &input, error.Ref());
    outcome.consumed = static_cast<uint32>(input.end - input.begin);
    outcome.errors = Levels(error.Get());
    outcome.bytes = Write(&record, &T::serObjDescriptor, flags, 0).bytes;
    return outcome;
  }

  // Reads stream as type T both ways and expects the same outcome.
  template <class T>
  void ExpectSameRead(const Bytes& stream, uint32 flags, const char* what, std::size_t at) {
    const Outcome fast = Read<T>(stream, &T::serObjDescriptor, flags);
    const Outcome walked = Read<T>(stream, DecliningCopyOf(&T::serObjDescriptor), flags);
    EXPECT_EQ(fast.result, walked.result) << what << " " << at;
    EXPECT_EQ(fast.consumed, walked.consumed) << what << " " << at;
    EXPECT_EQ(fast.errors, walked.errors) << what << " " << at;
    EXPECT_EQ(fast.bytes, walked.bytes) << what << " " << at;
  }

  // The stream of record, cut at every length and with every byte replaced by
  // each of a few values (malformed varints, counts, lengths and prefixes),
  // read as type T both ways.
  template <class T, class W>
  void ExpectSameReadOfDamaged(const W& record) {
    for (const uint32 flags : kFlags) {
      SCOPED_TRACE(testing::Message() << T::serObjDescriptor.typeName << " flags 0x" << std::hex << flags);
      const Outcome written = Write(&record, &W::serObjDescriptor, flags, 0);
      ASSERT_EQ(written.result, omu::sOk);
      for (std::size_t length = 0; length <= written.bytes.size(); ++length)
        ExpectSameRead<T>(Bytes(written.bytes.begin(), written.bytes.begin() + length), flags, "length", length);
      for (std::size_t at = 0; at < written.bytes.size(); ++at) {
        for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
          Bytes damaged = written.bytes;
          if (damaged[at] == value) continue;
          damaged[at] = value;
          ExpectSameRead<T>(damaged, flags, "byte", at);
        }
      }
    }
  }

  template <class T>
  void ExpectSameWalk(const T& record) {
    const omu::SerObjDescriptor* planned = &T::serObjDescriptor;
    const omu::SerObjDescriptor* declining = DecliningCopyOf(planned);
    for (const uint32 flags : kFlags) {
      SCOPED_TRACE(testing::Message() << T::serObjDescriptor.typeName << " flags 0x" << std::hex << flags);
      const Outcome written = Write(&record, planned, flags, 0);
      ASSERT_EQ(written.result, omu::sOk);
      EXPECT_EQ(Write(&record, declining, flags, 0).bytes, written.bytes);
      for (std::size_t capacity = 1; capacity < written.bytes.size(); ++capacity) {
        const Outcome small = Write(&record, planned, flags, capacity);
        const Outcome walked = Write(&record, declining, flags, capacity);
        EXPECT_EQ(small.result, walked.result) << "capacity " << capacity;
        EXPECT_EQ(small.errors, walked.errors) << "capacity " << capacity;
      }
      for (std::size_t length = 0; length <= written.bytes.size(); ++length) {
        const Bytes cut(written.bytes.begin(), written.bytes.begin() + length);
        const Outcome fast = Read<T>(cut, planned, flags);
        const Outcome walked = Read<T>(cut, declining, flags);
        EXPECT_EQ(fast.result, walked.result) << "length " << length;
        EXPECT_EQ(fast.consumed, walked.consumed) << "length " << length;
        EXPECT_EQ(fast.errors, walked.errors) << "length " << length;
        EXPECT_EQ(fast.bytes, walked.bytes) << "length " << length;
      }
    }
  }

  static constexpr uint32 kFlags[] = {0, omu::binNoHeader, omu::binAbsoluteLengths, omu::binNoLengthPrefix,
                                      omu::binStreamMode | omu::binNoHeader};
  BinaryFixture fixture;
};

Order SampleOrder() {
  Order order;
  order.orderId = 300;
  order.customer.assign("customer");
  order.note.assign(u"n\u00f6te\u4e2d");
  order.client = VersionNumber{1, 2, 3, 4};
  order.lines.resize(3);
  order.lines[0].code = 0xFFFFFFFF;
  order.lines[1].label.assign("line");
  order.tags = {0, 127, 128, 0xFFFFFFFF};
  order.payload = {1, 2, 3};
  return order;
}

TEST_F(BinaryWalkEquivalence, RecordWithStringsVectorsAndNestedRecords) { ExpectSameWalk(SampleOrder()); }

TEST_F(BinaryWalkEquivalence, EmptyOrder) { ExpectSameWalk(Order()); }

TEST_F(BinaryWalkEquivalence, VectorsBytesAndIdentifiers) {
  Lists lists;
  lists.numbers = {1, 300};
  lists.items.resize(2);
  lists.items[1].label.assign("x");
  lists.bytes = {9, 8};
  lists.id.bytes[3] = 7;
  lists.ids.resize(2);
  ExpectSameWalk(lists);
}

TEST_F(BinaryWalkEquivalence, NumberVectorsAtEveryVarintLength) {
  Lists lists;
  // The first and last value of each length, 1 to 5 bytes.
  lists.numbers = {0, 0x7F, 0x80, 0x3FFF, 0x4000, 0x1FFFFF, 0x200000, 0xFFFFFFF, 0x10000000, 0xFFFFFFFF};
  ExpectSameWalk(lists);
  ExpectSameReadOfDamaged<Lists>(lists);
}

TEST_F(BinaryWalkEquivalence, EveryScalarKind) {
  Scalars scalars;
  scalars.word = 0xBEEF;
  scalars.i32 = -1;
  scalars.u32 = 128;
  scalars.i64 = -2;
  scalars.real = 1.5;
  scalars.flag = true;
  scalars.when = 1ull << 40;
  scalars.byte = -3;
  ExpectSameWalk(scalars);
}

TEST_F(BinaryWalkEquivalence, TextsOptionalsBasePartsAndKeyedVectors) {
  Texts texts;
  texts.text.assign("abc");
  texts.wide.assign(u"\u00e9\uffff");
  ExpectSameWalk(texts);

  Optionals optionals;
  optionals.limit = EnabledU32{5, 1};
  optionals.maybe = EnabledU32{6, 1};
  ExpectSameWalk(optionals);

  Dog dog;
  dog.legs = 4;
  dog.name.assign("rex");
  ExpectSameWalk(dog);

  Catalog catalog;
  catalog.entries.resize(2);
  catalog.entries[0].name.assign("a");
  catalog.entries[1].value = 2;
  ExpectSameWalk(catalog);

  ShapeV2 shape;
  shape.after = 1;
  ExpectSameWalk(shape);
}

PlainVectors SamplePlainVectors() {
  PlainVectors vectors;
  vectors.scalars.resize(3);
  vectors.scalars[0].i32 = -1;
  vectors.scalars[0].real = 2.5;
  vectors.scalars[1].word = 0x1234;
  vectors.scalars[1].flag = true;
  vectors.scalars[2].u32 = 300;
  vectors.scalars[2].when = 1ull << 50;
  vectors.scalars[2].byte = -7;
  vectors.versions = {VersionNumber{1, 2, 3, 4}, VersionNumber{0xFFFF, 0, 0x80, 7}};
  vectors.texts.resize(2);
  vectors.texts[0].text.assign("abc");
  vectors.texts[1].wide.assign(u"\u00e9\u4e2dz");
  vectors.items.resize(4);
  vectors.items[0].code = 127;
  vectors.items[1].code = 128;
  vectors.items[1].label.assign("label");
  vectors.items[3].code = 0xFFFFFFFF;
  vectors.after = 9;
  return vectors;
}

TEST_F(BinaryWalkEquivalence, VectorsOfPlainValueRecords) {
  ExpectSameWalk(SamplePlainVectors());
  ExpectSameWalk(PlainVectors());
}

TEST_F(BinaryWalkEquivalence, DamagedVectorsOfPlainValueRecords) {
  ExpectSameReadOfDamaged<PlainVectors>(SamplePlainVectors());
}

TEST_F(BinaryWalkEquivalence, PlainValueElementsOfOlderAndNewerTables) {
  PointsV1 older;
  older.points = {PointV1{1, 2}, PointV1{300, 4}, PointV1{5, 0xFFFFFFFF}};
  older.after = 7;
  PointsV2 newer;
  newer.points = {PointV2{1, 2, 3}, PointV2{4, 5, 6}};
  newer.after = 8;
  // Elements that end before the reader's table, and elements with fields it does not know.
  ExpectSameReadOfDamaged<PointsV2>(older);
  ExpectSameReadOfDamaged<PointsV1>(newer);
  ExpectSameWalk(older);
  ExpectSameWalk(newer);
}

TEST_F(BinaryWalkEquivalence, VectorCountsBeyondTheData) {
  PlainVectors vectors;
  vectors.items.resize(3);
  vectors.items[2].label.assign("xyz");
  const Outcome written = Write(&vectors, &PlainVectors::serObjDescriptor, omu::binNoHeader, 0);
  ASSERT_EQ(written.result, omu::sOk);
  // The items' count is the one-byte count behind the three empty vectors;
  // without items it is followed by nothing but the one-byte "after".
  const PlainVectors none;
  const std::size_t at = Write(&none, &PlainVectors::serObjDescriptor, omu::binNoHeader, 0).bytes.size() - 2;
  ASSERT_EQ(written.bytes[at], 3);
  // More elements than follow, more than the bytes left, and bits above the low 32.
  for (const Bytes& count : {Bytes{0x04}, Bytes{0x7F}, Bytes{0x90, 0x80, 0x80, 0x80, 0x03}}) {
    Bytes stream = written.bytes;
    stream.erase(stream.begin() + at);
    stream.insert(stream.begin() + at, count.begin(), count.end());
    ExpectSameRead<PlainVectors>(stream, omu::binNoHeader, "count bytes", count.size());
  }
}

// Texts of every length up to 34 (each length class of the short copies),
// UTF-16 ones with runs of one-byte units broken by longer units at varying
// places, in a vector of plain-value records and on their own.
PlainVectors TextsOfEveryLength() {
  PlainVectors vectors;
  for (uint32 n = 0; n <= 34; ++n) {
    Item item;
    item.code = n;
    for (uint32 k = 0; k < n; ++k) item.label.push_back(static_cast<char>('a' + k % 26));
    vectors.items.push_back(item);
    Texts texts;
    texts.text = item.label;
    for (uint32 k = 0; k < n; ++k) texts.wide.push_back(static_cast<char16_t>(u'a' + k % 26));
    if (n % 3 == 1) texts.wide[n - 1] = u'\u00e9';
    if (n % 3 == 2) texts.wide[n / 3] = u'\u4e2d';
    vectors.texts.push_back(texts);
  }
  return vectors;
}

TEST_F(BinaryWalkEquivalence, TextsOfEveryLengthComeBackWhole) {
  const PlainVectors longer = TextsOfEveryLength();
  PlainVectors shorter;
  shorter.items = {longer.items[3], longer.items[20]};
  shorter.texts = {longer.texts[1], longer.texts[9]};
  for (const omu::SerObjDescriptor* descriptor :
       {&PlainVectors::serObjDescriptor, DecliningCopyOf(&PlainVectors::serObjDescriptor)}) {
    for (const uint32 flags : kFlags) {
      SCOPED_TRACE(testing::Message() << (descriptor == &PlainVectors::serObjDescriptor ? "planned" : "walked")
                                      << " flags 0x" << std::hex << flags);
      const Bytes longStream = Write(&longer, &PlainVectors::serObjDescriptor, flags, 0).bytes;
      const Bytes shortStream = Write(&shorter, &PlainVectors::serObjDescriptor, flags, 0).bytes;
      const Outcome read = Read<PlainVectors>(longStream, descriptor, flags);
      EXPECT_EQ(read.result, omu::sOk);
      EXPECT_EQ(read.bytes, longStream);
      // Read again into the same record: texts replaced within the capacity they have.
      PlainVectors record;
      for (const Bytes* stream : {&longStream, &shortStream}) {
        omu::anydescrptr_t<void> holder(&record, descriptor, nullptr);
        omu::BinaryStreamHeader header{flags, 0};
        omu::const_range input{stream->data(), stream->data() + stream->size()};
        EXPECT_EQ(fixture.serializer2()->Deserialize(&holder, &header, &input, nullptr), omu::sOk);
      }
      EXPECT_EQ(Write(&record, &PlainVectors::serObjDescriptor, flags, 0).bytes, shortStream);
    }
  }
  ExpectSameWalk(shorter);
  ExpectSameReadOfDamaged<PlainVectors>(longer);
}

TEST_F(BinaryWalkEquivalence, RecordTypeFirstMetByManyThreadsAtOnce) {
  // A descriptor no serializer has met yet, so that the threads race to plan it.
  static const omu::SerObjDescriptor unplanned = Order::serObjDescriptor;
  const Order order = SampleOrder();
  const Bytes expected = Write(&order, &Order::serObjDescriptor, 0, 0).bytes;
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<int> matches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) matches[t] += Write(&order, &unplanned, 0, 0).bytes == expected;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(kThreads, kRounds));
}

}  // namespace
}  // namespace serfix
