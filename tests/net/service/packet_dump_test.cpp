/*
 * Checks the hexadecimal dump of a packet by writing it into a small text stream and comparing
 * whole strings, blanks included. A row holds up to 16 bytes in groups of four, first as hex
 * digits and then as characters.
 */
#include "asyncio/packet_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "net/service/bytes.h"

namespace {

// Collects the insertions as text.
struct TextStream {
  std::string text;
  TextStream& operator<<(const char* s) {
    text += s;
    return *this;
  }
  TextStream& operator<<(char c) {
    text += c;
    return *this;
  }
  // The parameter type matters: an int argument would convert equally well to char, and the call
  // would be ambiguous.
  TextStream& operator<<(unsigned long long value) {
    text += std::to_string(value);
    return *this;
  }
};

std::string Dump(const std::string& bytes) {
  TextStream stream;
  asyncio::detail::DumpPacket(stream, net_test::Range(bytes));
  return stream.text;
}

TEST(PacketDump, EmptyRangeHasNoRows) { EXPECT_EQ(Dump(""), "DUMP size = 0"); }

TEST(PacketDump, FullRowGroupsByFour) {
  EXPECT_EQ(Dump("ABCDEFGHIJKLMNOP"),
            "DUMP size = 16\n41424344 45464748 494a4b4c 4d4e4f50  ABCD EFGH IJKL MNOP ");
}

// The 35 blanks are 30 for the hex digits of 15 absent bytes, 4 for the spaces after the groups
// and 1 before the characters.
TEST(PacketDump, SeventeenBytesMakeTwoRows) {
  // The second row: one byte, 15 blank columns, then the byte as a character.
  EXPECT_EQ(Dump("0123456789abcdefZ"), "DUMP size = 17\n30313233 34353637 38396162 63646566  0123 4567 89ab cdef \n5a" +
                                           std::string(35, ' ') + "Z");
}

// The byte 0x20 is printed as itself, so the blank between the dots and \xff is data and not
// padding.
TEST(PacketDump, ControlBytesShowAsDotsAndHighBytesAsThemselves) {
  const std::string bytes("\x00\x1f\x20\xff", 4);
  EXPECT_EQ(Dump(bytes), std::string("DUMP size = 4\n001f20ff ") + std::string(3 * 9, ' ') + " .. \xff ");
}

}  // namespace
