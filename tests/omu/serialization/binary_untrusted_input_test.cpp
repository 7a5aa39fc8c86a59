// Streams from files and peers are untrusted: malformed lengths, counts, varints,
// record types and nesting are refused without reading or allocating past the input.
#include <gtest/gtest.h>

#include "binary_fixture.h"
#include "omu/serialization/binary/internal/varint.h"

namespace serfix {
namespace {

// Checks result codes and the state of the target record when the binary reader meets damaged or
// unexpected data. List, text and chain cases build their bytes by hand, while the header and
// held-record cases write a real record first and then read it back under changed conditions.
// Stream puts the type's id in front of a hand-made body, so such reads must pass binNoHeader.
// GoogleTest makes a new fixture object for each test or parameter, so records and the serializer
// fixture are not carried over through it.
class BinaryUntrustedInput : public ::testing::Test {
 protected:
  // The record's id followed by body, without header.
  template <class T>
  static Bytes Stream(const Bytes& body) {
    // Ten bytes hold the longest varint of a 64-bit value, at seven bits a byte.
    uint8 id[10];
    const uint32 n = services::binary::EncodeVarint(T::serObjId, id);
    return Concat({Bytes(id, id + n), body});
  }

  BinaryFixture fixture;
};

struct MalformedCase {
  const char* name;
  Bytes body;  // Lists fields after its id
  omu::result_t expected;
  bool numbersUntouched = false;  // the failure came before the first vector was resized
};

class MalformedLists : public BinaryUntrustedInput, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedLists, IsRefusedAndLeavesTheVectorAlone) {
  Lists lists;
  // The 42 is a sentinel: it survives only if the reader fails before resizing numbers.
  lists.numbers.push_back(42);
  EXPECT_EQ(fixture.Read(Stream<Lists>(GetParam().body), &lists, omu::binNoHeader), GetParam().expected);
  if (GetParam().numbersUntouched) {
    ASSERT_EQ(lists.numbers.size(), 1u);
    EXPECT_EQ(lists.numbers[0], 42u);
  }
}

// Bodies follow the field order numbers, items, bytes, id, ids, so leading 0x00 counts skip to the
// field under test. 0x8F 0xFF 0xFF 0xFF 0x7F decodes to the count 0xFFFFFFFF with nothing behind
// it. ElementValueOverlongVarint has a valid count of 1, so numbers is already resized when the
// value fails. The last case declares two 16-byte identifiers but supplies 20 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLists,
    ::testing::Values(
        MalformedCase{"HugeVectorCount", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, omu::errOutOfSpace, true},
        MalformedCase{"CountAboveBytesLeft", {0x05, 0x01, 0x02}, omu::errOutOfSpace, true},
        MalformedCase{"OverlongCountVarint", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
                      omu::errUnspecified, true},
        MalformedCase{"ElementValueOverlongVarint", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, omu::errUnspecified},
        MalformedCase{"RecordElementLengthBeyondInput", {0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01},
                      omu::errOutOfSpace},
        MalformedCase{"ByteVectorLongerThanInput", {0x00, 0x00, 0x20, 0x01, 0x02}, omu::errUnspecified},
        MalformedCase{"FixedArrayOfWrongLength", {0x00, 0x00, 0x00, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                      omu::errUnspecified},
        MalformedCase{"IdentifiersBeyondInput", Concat({Bytes{0x00, 0x00, 0x00, 0x10}, Bytes(16, 0), Bytes{0x02},
                                                        Bytes(20, 0)}),
                      omu::errOutOfSpace}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST_F(BinaryUntrustedInput, StringLengthAboveBytesLeftIsMalformed) {
  Texts texts;
  EXPECT_EQ(fixture.Read(Stream<Texts>({0x40, 'a'}), &texts, omu::binNoHeader), omu::errUnspecified);
  // The leading 0x00 is an empty first string, which moves the 64-unit count to the second one.
  EXPECT_EQ(fixture.Read(Stream<Texts>({0x00, 0x40, 'a'}), &texts, omu::binNoHeader), omu::errUnspecified);
}

TEST_F(BinaryUntrustedInput, Utf16UnitOfFourBytesOrCutByTheEndIsMalformed) {
  Texts texts;
  // One unit is declared, but its varint takes four bytes; three already carry 21 bits, enough for
  // any UTF-16 unit.
  EXPECT_EQ(fixture.Read(Stream<Texts>({0x00, 0x01, 0x81, 0x81, 0x81, 0x01}), &texts, omu::binNoHeader),
            omu::errUnspecified);
  EXPECT_EQ(fixture.Read(Stream<Texts>({0x00, 0x01, 0x81}), &texts, omu::binNoHeader), omu::errUnspecified);
}

TEST_F(BinaryUntrustedInput, HeaderTagMustMatchNonZeroFlags) {
  const Bytes stream = fixture.Write(Empty{});
  Empty empty;
  EXPECT_EQ(fixture.Read(stream, &empty, 5), omu::errInvalidSignature);
  // Flags of 0 request no particular tag, so the same stream is accepted.
  EXPECT_EQ(fixture.Read(stream, &empty, 0), omu::sOk);
}

TEST_F(BinaryUntrustedInput, HeldRecordOfTheDeclaredTypeOrADerivedOneIsRead) {
  Kennel kennel;
  Dog* dog = NewRecord<Dog>();
  dog->legs = 4;
  dog->name.assign("rex");
  kennel.resident.attach(dog, &Dog::serObjDescriptor, omu::AllocStd::Instance());
  kennel.after = 9;
  const Bytes stream = fixture.Write(kennel);

  Kennel read;
  ASSERT_EQ(fixture.Read(stream, &read), omu::sOk);
  // Must hold before the cast below, which is valid only if the held record really is a Dog.
  ASSERT_EQ(read.resident.descriptor(), &Dog::serObjDescriptor);
  const Dog* back = static_cast<const Dog*>(read.resident.get());
  EXPECT_EQ(back->legs, 4u);
  EXPECT_EQ(back->name, dog->name);
  EXPECT_EQ(read.after, 9u);
}

TEST_F(BinaryUntrustedInput, HeldRecordOfAnUnrelatedTypeIsRefused) {
  Kennel kennel;
  Stone stone;
  stone.weight = 3;
  // The stone lives on the stack, so no allocator is passed to free it.
  kennel.resident.attach(&stone, &Stone::serObjDescriptor, nullptr);
  const Bytes stream = fixture.Write(kennel);

  Kennel read;
  EXPECT_EQ(fixture.Read(stream, &read), omu::errUnspecified);
  EXPECT_TRUE(read.resident.empty());
}

TEST_F(BinaryUntrustedInput, HeldRecordOfAnUnknownTypeIsPassedOver) {
  Kennel kennel;
  Stone stone;
  kennel.resident.attach(&stone, &Stone::serObjDescriptor, nullptr);
  kennel.after = 5;
  const Bytes stream = fixture.Write(kennel);
  // Done after writing, so only the read meets an id without a registered type. Finding after
  // equal to 5 shows that reading resumed exactly behind the skipped record.
  fixture.locator().registry().UnregisterMetaInfo(Stone::serObjId);

  Kennel read;
  ASSERT_EQ(fixture.Read(stream, &read), omu::sOk);
  EXPECT_TRUE(read.resident.empty());
  EXPECT_EQ(read.after, 5u);
}

// A chain of `depth` records, each holding the next, as a stream without length prefixes.
Bytes ChainStream(int depth) {
  uint8 id[10];
  const uint32 n = services::binary::EncodeVarint(Chain::serObjId, id);
  Bytes stream(id, id + n);
  // With depth 2 the stream is id, 1, id, 1, id, 0, then three zero bytes: one for each record,
  // read as the nesting unwinds.
  for (int i = 0; i < depth; ++i) {
    stream.push_back(0x01);
    stream.insert(stream.end(), id, id + n);
  }
  stream.push_back(0x00);
  stream.insert(stream.end(), static_cast<std::size_t>(depth) + 1, 0x00);
  return stream;
}

TEST_F(BinaryUntrustedInput, NestingIsBounded) {
  const uint32 flags = omu::binNoHeader | omu::binNoLengthPrefix;
  Chain shallow;
  // A depth of kMaxNestingDepth - 1 gives kMaxNestingDepth records counting the outermost; the
  // failing case below has two more.
  EXPECT_EQ(fixture.Read(ChainStream(static_cast<int>(services::kMaxNestingDepth) - 1), &shallow, flags), omu::sOk);
  Chain deep;
  EXPECT_EQ(fixture.Read(ChainStream(static_cast<int>(services::kMaxNestingDepth) + 1), &deep, flags),
            omu::errUnspecified);
}

TEST_F(BinaryUntrustedInput, WritingStopsAtTheNestingBound) {
  Chain top;
  Chain* last = &top;
  for (uint32 i = 0; i < services::kMaxNestingDepth + 1; ++i) {
    Chain* next = NewRecord<Chain>();
    // Each record is handed to its predecessor with the allocator, so the chain hangs from top.
    last->next.attach(next, &Chain::serObjDescriptor, omu::AllocStd::Instance());
    last = next;
  }
  omu::result_t result = omu::sOk;
  fixture.Write(top, 0, &result);
  EXPECT_EQ(result, omu::errUnspecified);
}

}  // namespace
}  // namespace serfix
