// Records written by an older or a newer field table of the same type.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "binary_fixture.h"

namespace serfix {
namespace {

class BinaryVersioning : public ::testing::Test {
 protected:
  BinaryFixture fixture;
};

TEST_F(BinaryVersioning, NewerTrailingFieldIsSkippedByTheOlderTable) {
  ShapeV2 written;
  written.point = PointV2{1, 2, 3};
  written.after = 4;
  const Bytes stream = fixture.Write(written);

  ShapeV1 read;
  uint32 consumed = 0;
  ASSERT_EQ(fixture.Read(stream, &read, 0, &consumed), omu::sOk);
  EXPECT_EQ(read.point.x, 1u);
  EXPECT_EQ(read.point.y, 2u);
  EXPECT_EQ(read.after, 4u);
  EXPECT_EQ(consumed, stream.size());
}

TEST_F(BinaryVersioning, MissingTrailingFieldIsLeftUntouchedByTheNewerTable) {
  ShapeV1 written;
  written.point = PointV1{1, 2};
  written.after = 4;
  const Bytes stream = fixture.Write(written);

  ShapeV2 read;
  read.point.z = 77;
  ASSERT_EQ(fixture.Read(stream, &read), omu::sOk);
  EXPECT_EQ(read.point.x, 1u);
  EXPECT_EQ(read.point.y, 2u);
  EXPECT_EQ(read.point.z, 77u);
  EXPECT_EQ(read.after, 4u);
}

TEST_F(BinaryVersioning, TopLevelRecordWithAbsoluteLengthsAlsoSkipsUnknownFields) {
  PointV2 written{1, 2, 3};
  const Bytes stream = fixture.Write(written, omu::binAbsoluteLengths);
  PointV1 read;
  ASSERT_EQ(fixture.Read(stream, &read, omu::binAbsoluteLengths), omu::sOk);
  EXPECT_EQ(read.y, 2u);
}

TEST_F(BinaryVersioning, TruncatedTopLevelRecordFails) {
  const VersionNumber version{1, 2, 3, 4};
  Bytes stream = fixture.Write(version);
  stream.resize(stream.size() - 3);
  VersionNumber read;
  EXPECT_EQ(fixture.Read(stream, &read), omu::errOutOfSpace);
}

// Every prefix of a rich record's stream (flags 0: the top level has no length
// prefix). A prefix that ends after the k-th field is what a table of the first
// k fields writes: it reads as success with the other fields untouched, exactly
// as reading it with that shorter table. Any other prefix ends inside the
// header, the id or a field (a varint, a string, a nested record's prefix or
// body, a vector) and fails: 0x80000062, or 0x8000004b where a string's or a
// byte vector's count runs past the input.
TEST_F(BinaryVersioning, EveryTruncationOfATopLevelRecordWithoutPrefix) {
  Order written;
  written.orderId = 300;
  written.customer.assign("customer name");
  written.note.assign(u"n\u00f6te");
  written.client = VersionNumber{1, 2, 3, 4};
  written.lines.resize(2);
  written.lines[0].code = 7;
  written.lines[1].label.assign("line");
  for (uint32 tag : {5u, 500u, 50000u}) written.tags.push_back(tag);
  for (uint8 byte : {1, 2, 3}) written.payload.push_back(byte);

  auto sentinel = [] {
    Order order;
    order.orderId = 99;
    order.customer.assign("untouched");
    order.note.assign(u"u");
    order.client = VersionNumber{9, 9, 9, 9};
    order.lines.resize(1);
    order.tags.push_back(1);
    order.payload.push_back(9);
    return order;
  };

  // The descriptors of the first k fields, and the stream each writes.
  size_t fieldCount = 0;
  while (kOrderFields[fieldCount].flags != 0xFFFFFFFFu) ++fieldCount;
  std::vector<std::vector<omu::SerObjFieldDescriptor>> tables;
  std::vector<omu::SerObjDescriptor> shorter(fieldCount + 1, Order::serObjDescriptor);
  std::map<size_t, size_t> fieldsAtBoundary;  // stream length -> fields it holds
  for (size_t k = 0; k <= fieldCount; ++k) {
    tables.emplace_back(kOrderFields, kOrderFields + k);
    tables.back().push_back(sf::End());
  }
  for (size_t k = 0; k <= fieldCount; ++k) shorter[k].fields = tables[k].data();
  auto write = [&](const Order& order, const omu::SerObjDescriptor* descriptor) {
    const omu::anydescrptr_t<void> holder(const_cast<Order*>(&order), descriptor, nullptr);
    const omu::BinaryStreamHeader header{0, 0};
    omu::range output{nullptr, nullptr};
    EXPECT_EQ(fixture.serializer2()->Serialize(&holder, omu::AllocStd::Instance(), &header, &output, nullptr),
              omu::sOk);
    Bytes bytes(output.begin, output.end);
    omu::AllocStd::Instance()->Free(output.begin);
    return bytes;
  };
  auto read = [&](const Bytes& bytes, Order* order, const omu::SerObjDescriptor* descriptor) {
    omu::anydescrptr_t<void> holder(order, descriptor, nullptr);
    omu::BinaryStreamHeader header{0, 0};
    omu::const_range input{bytes.data(), bytes.data() + bytes.size()};
    return fixture.serializer2()->Deserialize(&holder, &header, &input, nullptr);
  };
  for (size_t k = 0; k <= fieldCount; ++k) fieldsAtBoundary[write(written, &shorter[k]).size()] = k;
  const Bytes full = write(written, &Order::serObjDescriptor);
  ASSERT_EQ(fieldsAtBoundary.rbegin()->first, full.size());

  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes prefix(full.begin(), full.begin() + length);
    Order got = sentinel();
    const omu::result_t result = read(prefix, &got, &Order::serObjDescriptor);
    const auto boundary = fieldsAtBoundary.find(length);
    if (boundary == fieldsAtBoundary.end()) {
      EXPECT_TRUE(result == omu::errOutOfSpace || result == omu::errUnspecified) << std::hex << result;
      continue;
    }
    ASSERT_EQ(result, omu::sOk);
    Order expected = sentinel();
    ASSERT_EQ(read(prefix, &expected, &shorter[boundary->second]), omu::sOk);
    EXPECT_EQ(write(got, &Order::serObjDescriptor), write(expected, &Order::serObjDescriptor));
    EXPECT_EQ(got.orderId, boundary->second >= 1 ? 300u : 99u);
    EXPECT_EQ(got.payload.size(), boundary->second == fieldCount ? 3u : 1u);
  }
}

TEST_F(BinaryVersioning, OlderRecordTypeStreamReadsIntoTheNewerType) {
  // PointV1 {x, y} written at the top without prefix, read as PointV2 {x, y, z}.
  const Bytes stream = fixture.Write(PointV1{5, 6});
  PointV2 read{0, 0, 77};
  uint32 consumed = 0;
  ASSERT_EQ(fixture.Read(stream, &read, 0, &consumed), omu::sOk);
  EXPECT_EQ(read.x, 5u);
  EXPECT_EQ(read.y, 6u);
  EXPECT_EQ(read.z, 77u);
  EXPECT_EQ(consumed, stream.size());
}

// With a prefix an unknown held record is passed over (0x8000004c, tolerated);
// without one its data cannot be, so the read fails instead of going on inside
// it.
TEST_F(BinaryVersioning, UnknownHeldRecordWithoutPrefixFailsTheRead) {
  Kennel kennel;
  Dog dog;
  dog.legs = 4;
  kennel.resident.attach(&dog, &Dog::serObjDescriptor, nullptr);
  kennel.after = 5;
  Bytes stream = fixture.Write(kennel, omu::binNoLengthPrefix);
  // The held record's id 0x5e000021 becomes 0x7e000021, which names no
  // registered type.
  const unsigned char dogId[] = {0x85, 0xf0, 0x80, 0x80, 0x21};
  const auto at = std::search(stream.begin(), stream.end(), std::begin(dogId), std::end(dogId));
  ASSERT_NE(at, stream.end());
  *at = 0x87;
  Kennel back;
  back.after = 77;
  EXPECT_EQ(fixture.Read(stream, &back, omu::binNoLengthPrefix), omu::errUnspecified);
  EXPECT_EQ(back.after, 77u);

  Bytes prefixed = fixture.Write(kennel);
  const auto id = std::search(prefixed.begin(), prefixed.end(), std::begin(dogId), std::end(dogId));
  ASSERT_NE(id, prefixed.end());
  *id = 0x87;
  Kennel skipped;
  EXPECT_EQ(fixture.Read(prefixed, &skipped), omu::sOk);
  EXPECT_TRUE(skipped.resident.empty());
  EXPECT_EQ(skipped.after, kennel.after);
}

TEST_F(BinaryVersioning, EmbeddedRecordLengthThatDoesNotFitFails) {
  struct Case {
    const char* name;
    unsigned char length;
  };
  const Case cases[] = {
      // Its last u16 starts inside the record but ends outside.
      {"value cut by the record's end", 7},
      {"length beyond the input", 9},
  };
  HoldsVersion holder;
  holder.version = VersionNumber{1, 2, 3, 4};
  const Bytes written = fixture.Write(holder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = written;
    stream[9] = c.length;  // the embedded record's length prefix
    HoldsVersion read;
    EXPECT_EQ(fixture.Read(stream, &read), omu::errOutOfSpace);
  }
}

}  // namespace
}  // namespace serfix
