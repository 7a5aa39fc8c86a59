// Records written by an older or a newer field table of the same type.
#include <gtest/gtest.h>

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
