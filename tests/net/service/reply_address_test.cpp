/*
 * Checks the byte strings that tell a receiver where a reply goes: a 4-byte connection id for TCP,
 * and a 4-byte address with a 2-byte port for UDP, all big-endian. The Make functions build them
 * and the Read functions take them apart, ignoring extra bytes and throwing when there are too
 * few.
 */
#include "zulframework/service/reply_address.h"

#include <gtest/gtest.h>

#include <string>

#include "asyncio/protocol_exception.h"
#include "support/expect_thrown.h"

namespace {

using namespace zulframework::service;

TEST(ReplyAddress, TcpIsTheConnectionIdBigEndian) {
  EXPECT_EQ(MakeTcpReplyAddress(0), std::string(4, '\0'));
  EXPECT_EQ(MakeTcpReplyAddress(0x01020304), "\x01\x02\x03\x04");
  EXPECT_EQ(ReadTcpReplyAddress("\x01\x02\x03\x04"), 0x01020304u);
  // The high bytes are above 0x7f, so this would fail if signed chars were widened without
  // masking.
  EXPECT_EQ(ReadTcpReplyAddress(MakeTcpReplyAddress(0xfffffffe)), 0xfffffffeu);
}

TEST(ReplyAddress, ReadersIgnoreExtraBytes) {
  EXPECT_EQ(ReadTcpReplyAddress(std::string("\x00\x00\x00\x05\x09", 5)), 5u);
  omu::uint32 address = 0;
  omu::uint16 port = 0;
  // The bytes 1f 90 are port 0x1f90, which is 8080, and the trailing ff is left over.
  ReadUdpReplyAddress(std::string("\x7f\x00\x00\x01\x1f\x90\xff", 7), address, port);
  EXPECT_EQ(address, 0x7f000001u);
  EXPECT_EQ(port, 8080);
}

TEST(ReplyAddress, UdpIsAddressThenPort) {
  EXPECT_EQ(MakeUdpReplyAddress(0x7f000001, 8080), std::string("\x7f\x00\x00\x01\x1f\x90", 6));
  EXPECT_EQ(MakeUdpReplyAddress(0x0a000001, 4000), std::string("\x0a\x00\x00\x01\x0f\xa0", 6));
  omu::uint32 address = 0;
  omu::uint16 port = 0;
  ReadUdpReplyAddress(std::string("\x7f\x00\x00\x01\x1f\x90", 6), address, port);
  EXPECT_EQ(address, 0x7f000001u);
  EXPECT_EQ(port, 8080);
}

TEST(ReplyAddress, ShortAddressesAreRefused) {
  // Lengths 0 and 3 cover an empty address and one that is a single byte short.
  for (const std::string& shortTcp : {std::string(), std::string(3, '\1')}) {
    SCOPED_TRACE(shortTcp.size());
    test_support::ExpectThrown<asyncio::ProtocolException>(
        [&] { ReadTcpReplyAddress(shortTcp); },
        [](const auto& e) { EXPECT_EQ(std::string(e.what()).rfind("Unexpected buffer end at ", 0), 0u) << e.what(); });
  }
  // The starting values are not zero, so a write would show. Five bytes are enough for the address
  // but not for the port, so the length has to be checked before the address is stored.
  omu::uint32 address = 1;
  omu::uint16 port = 1;
  EXPECT_THROW(ReadUdpReplyAddress(std::string(5, '\1'), address, port), asyncio::ProtocolException);
  EXPECT_EQ(address, 1u) << "nothing is read from a short address";
}

}  // namespace
