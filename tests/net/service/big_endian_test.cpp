/*
 * Checks the helpers that read and append integers with the most significant byte first, and the
 * text of the exception that the readers throw. A reader takes a position and an end pointer, and
 * moves the position forward when enough bytes are left.
 */
#include "asyncio/big_endian.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asyncio/protocol_exception.h"

namespace {

// The three reads take 1 + 2 + 4 = 7 bytes, which is the whole array.
TEST(BigEndian, ReadsAdvanceThePosition) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  const unsigned char* position = bytes;
  const unsigned char* end = bytes + sizeof bytes;
  EXPECT_EQ(asyncio::ReadByte(position, end), 0x01);
  EXPECT_EQ(asyncio::ReadU16(position, end), 0x0203);
  EXPECT_EQ(asyncio::ReadU32(position, end), 0x04050607u);
  EXPECT_EQ(position, end);
}

TEST(BigEndian, ReadPastTheEndThrowsAndKeepsThePosition) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03};
  const unsigned char* position = bytes;
  // Three bytes are one short for a 32-bit read, and none of them may be consumed.
  EXPECT_THROW(asyncio::ReadU32(position, bytes + sizeof bytes), asyncio::ProtocolException);
  EXPECT_EQ(position, bytes);
  position = bytes + sizeof bytes;
  EXPECT_THROW(asyncio::ReadByte(position, bytes + sizeof bytes), asyncio::ProtocolException);
}

TEST(BigEndian, AppendsToVectorsAndStrings) {
  std::vector<unsigned char> vector;
  asyncio::AppendU16(vector, 0x5a55);
  asyncio::AppendU32(vector, 0x01020304);
  EXPECT_EQ(vector, (std::vector<unsigned char>{0x5a, 0x55, 0x01, 0x02, 0x03, 0x04}));
  std::string text;
  asyncio::AppendU16(text, 0x1f90);
  EXPECT_EQ(text, "\x1f\x90");
}

TEST(ProtocolException, TextNamesTheSourceFileAndLine) {
  // The directories are dropped from the path, so the text does not depend on where the sources
  // were built.
  const asyncio::ProtocolException e("too big size", "/some/dir/protocol.cpp", 17);
  EXPECT_STREQ(e.what(), "too big size at protocol.cpp:17");
}

}  // namespace
