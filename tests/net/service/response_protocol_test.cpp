/*
 * Checks both directions of the response format. Write appends the header of a packet to a buffer,
 * and WriteResponse appends the header and the payload. The parser takes the same bytes in pieces:
 * the magic, a 9-byte header and, unless the header carries an error code, the payload. As with
 * requests, Parse answers the size of the next piece, or 0 at the end. The last test joins the two
 * halves by parsing what the writer produced.
 */
#include "zulframework/service/response_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/service/bytes.h"
#include "support/expect_thrown.h"
#include "support/process_trace_capture.h"

namespace {

using net_test::Be32;
using net_test::Byte;
using net_test::Range;
using zulframework::service::ExternalRequestPacket;
using zulframework::service::ExternalResponsePacket;
using zulframework::service::ExternalResponseProtocol;
using zulframework::service::details::ConcreteProtocolException;

// The packets in the parameter tables point to this array, so it has to live as long as they do.
const unsigned char kPayload[] = {'a', 'b', 'c'};

// The size must not exceed the three bytes of kPayload, because the packet gets a pointer and no
// copy. Size 0 gives a null pointer.
ExternalResponsePacket Response(omu::uint32 version, omu::uint32 errorCode, omu::uint32 dataSize) {
  ExternalResponsePacket packet;
  packet.version = version;
  packet.packetId = 1;
  packet.errorCode = errorCode;
  packet.data = dataSize ? kPayload : nullptr;
  packet.dataSize = dataSize;
  return packet;
}

std::string Written(const ExternalResponsePacket& packet) {
  std::vector<unsigned char> out;
  // Write leaves the payload out, so the expected strings of the cases below end with the size or
  // the error code.
  ExternalResponseProtocol::Write(packet, out);
  return std::string(out.begin(), out.end());
}

// The exception's text without its " at file.cpp:line" suffix; fails when the
// suffix is missing.
std::string MessageOf(const std::exception& e) { return net_test::MessageOf(e); }

struct WriteCase {
  const char* name;
  ExternalResponsePacket packet;
  std::string bytes;
};

class ResponseWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ResponseWriter, WritesTheHeader) { EXPECT_EQ(Written(GetParam().packet), GetParam().bytes); }

// A header is magic, packet id, flag and a number, 2 + 4 + 1 + 4 = 11 bytes. Flag 0 makes the
// number the payload size, and flag 1 makes it the error code. A ping is its magic alone, even
// when the packet has a payload and an error set.
INSTANTIATE_TEST_SUITE_P(
    Versions, ResponseWriter,
    ::testing::Values(WriteCase{"PlainWithPayload", Response(0, 0, 3), "ZU" + Be32(1) + Byte(0) + Be32(3)},
                      WriteCase{"EncryptedWithError", Response(2, 5, 0), "ZV" + Be32(1) + Byte(1) + Be32(5)},
                      WriteCase{"PlainWithError", Response(0, 0xdeadbeef, 0), "ZU" + Be32(1) + Byte(1) + Be32(0xdeadbeef)},
                      WriteCase{"EncryptedWithPayload", Response(2, 0, 3), "ZV" + Be32(1) + Byte(0) + Be32(3)},
                      WriteCase{"Ping", Response(1, 0, 0), "PI"},
                      WriteCase{"PingWithPayloadAndError", Response(1, 5, 3), "PI"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  ExternalResponsePacket packet;
  std::string message;
};

class ResponseWriterRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ResponseWriterRefusal, LeavesTheBufferUnchanged) {
  // The byte already in the buffer shows that the packet is checked before anything is appended
  // and that earlier content survives a refusal.
  std::vector<unsigned char> out = {'x'};
  test_support::ExpectThrown<asyncio::ProtocolException>(
      [&] { ExternalResponseProtocol::Write(GetParam().packet, out); },
      [&](const auto& e) { EXPECT_EQ(MessageOf(e), GetParam().message); });
  EXPECT_EQ(out, std::vector<unsigned char>{'x'});
}

// A packet that is not a ping must have either an error code or a payload: both together are
// refused, and so is neither.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ResponseWriterRefusal,
    ::testing::Values(RefusalCase{"UnknownVersion", Response(3, 0, 3), "ExternalResponseProtocol.version is invalid 3"},
                      RefusalCase{"ErrorWithPayload", Response(0, 5, 3), "Error: Data must not exists inerror case."},
                      RefusalCase{"NoErrorNoPayload", Response(0, 0, 0), "Error: Zero length data is forbad."}),
    [](const auto& info) { return std::string(info.param.name); });

// The table above expects the common base class; these two refusals can also be caught by their
// numbered classes.
TEST(ResponseWriter, RefusalsHaveTheirOwnClasses) {
  std::vector<unsigned char> out;
  EXPECT_THROW(ExternalResponseProtocol::Write(Response(0, 5, 3), out), ConcreteProtocolException<4>);
  EXPECT_THROW(ExternalResponseProtocol::Write(Response(0, 0, 0), out), ConcreteProtocolException<3>);
}

TEST(ResponseWriter, WholeResponseAppendsThePayload) {
  std::vector<unsigned char> out;
  ExternalResponseProtocol::WriteResponse(Response(0, 0, 3), out);
  // The 11-byte header and 3 bytes of payload make 14 bytes.
  EXPECT_EQ(std::string(out.begin(), out.end()), "ZU" + Be32(1) + Byte(0) + Be32(3) + "abc");
}

TEST(ResponseWriter, WholePingResponseIsPiAlone) {
  std::vector<unsigned char> out;
  // The packet has a data size of 3, yet no payload byte may follow the magic of a ping.
  ExternalResponseProtocol::WriteResponse(Response(1, 0, 3), out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "PI");
}

TEST(ResponseProtocol, ParsesAResponseWithPayload) {
  ExternalResponseProtocol parser;
  EXPECT_EQ(parser.Parse(asyncio::ByteRange{}), 2u);
  // The 9 bytes are 4 of packet id, 1 of flag and 4 of payload size or error code.
  EXPECT_EQ(parser.Parse(Range("ZV")), 9u);
  EXPECT_EQ(parser.Parse(Range(Be32(42) + Byte(0) + Be32(3))), 3u);
  // A named string again, because the packet's data pointer is compared with it after the call.
  const std::string payload = "abc";
  EXPECT_EQ(parser.Parse(Range(payload)), 0u);
  const ExternalResponsePacket& packet = parser.GetPacket();
  EXPECT_EQ(packet.version, ExternalRequestPacket::Encrypted);
  EXPECT_EQ(packet.packetId, 42u);
  EXPECT_EQ(packet.errorCode, 0u);
  EXPECT_EQ(packet.data, reinterpret_cast<const unsigned char*>(payload.data()));
  EXPECT_EQ(packet.dataSize, 3u);
  EXPECT_EQ(parser.Parse(asyncio::ByteRange{}), 2u);
}

TEST(ResponseProtocol, ErrorResponseIsCompleteAfterTheHeader) {
  ExternalResponseProtocol parser;
  parser.Parse(Range("ZU"));
  // Flag 1 makes the last four bytes the error code 7. No payload follows an error, so the answer
  // is 0 and the data size stays 0.
  EXPECT_EQ(parser.Parse(Range(Be32(3) + Byte(1) + Be32(7))), 0u);
  EXPECT_EQ(parser.GetPacket().errorCode, 7u);
  EXPECT_EQ(parser.GetPacket().dataSize, 0u);
  EXPECT_EQ(parser.Parse(asyncio::ByteRange{}), 2u);
}

TEST(ResponseProtocol, PingIsComplete) {
  ExternalResponseProtocol parser;
  // A ping has no header after its magic, so the first piece completes it.
  EXPECT_EQ(parser.Parse(Range("PI")), 0u);
  EXPECT_EQ(parser.GetPacket().version, ExternalRequestPacket::Ping);
}

TEST(ResponseProtocol, UnknownMagicIsTracedAndRefused) {
  test_support::ProcessTraceCapture traces;
  ExternalResponseProtocol parser;
  test_support::ExpectThrown<ConcreteProtocolException<0>>([&] { parser.Parse(Range("AB")); }, [&](const auto& e) {
    EXPECT_EQ(MessageOf(e), "Protocol version missmatched.");
  });
  // The trace comes in addition to the exception and shows the refused bytes: 4142 is "AB".
  EXPECT_TRUE(traces.Has(500, "Unexpected version DUMP size = 2\n4142"));
}

struct HeaderRefusal {
  const char* name;
  std::string header;
  std::string message;
};

class ResponseProtocolRefusal : public ::testing::TestWithParam<HeaderRefusal> {};

TEST_P(ResponseProtocolRefusal, RefusesTheHeader) {
  ExternalResponseProtocol parser;
  // The magic has to be accepted first, so that the next piece is taken as a header.
  parser.Parse(Range("ZU"));
  test_support::ExpectThrown<asyncio::ProtocolException>(
      [&] { parser.Parse(Range(GetParam().header)); },
      [&](const auto& e) { EXPECT_EQ(MessageOf(e), GetParam().message); });
}

// The number is judged by its flag: 0 is refused both as a payload size and as an error code.
// LongHeader has 10 bytes instead of 9, and ShortHeader stops after 5.
INSTANTIATE_TEST_SUITE_P(
    Headers, ResponseProtocolRefusal,
    ::testing::Values(HeaderRefusal{"ZeroPayload", Be32(1) + Byte(0) + Be32(0), "Error: Zero length data is forbad."},
                      HeaderRefusal{"ZeroErrorCode", Be32(1) + Byte(1) + Be32(0),
                                    "Non zero error code allowed only, if error flag = '1'."},
                      HeaderRefusal{"BadFlag", Be32(1) + Byte(2) + Be32(0),
                                    "There are '0' or '1' only allowed in error flag."},
                      HeaderRefusal{"LongHeader", Be32(1) + Byte(1) + Be32(5) + "x",
                                    "Error: Logic error. Wrong return value in previous call of the method."},
                      HeaderRefusal{"ShortHeader", Be32(1) + Byte(0), "Unexpected buffer end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResponseProtocol, RefusalsHaveTheirOwnClasses) {
  // Every call uses a fresh parser, so a refused header cannot affect the next check.
  const auto parseHeader = [](const std::string& header) {
    ExternalResponseProtocol parser;
    parser.Parse(Range("ZU"));
    parser.Parse(Range(header));
  };
  // The temporary string behind the range lives until the end of the full expression, which is
  // long enough for a piece that Parse reads at once.
  EXPECT_THROW(ExternalResponseProtocol().Parse(Range("ZUx")), ConcreteProtocolException<0>);
  EXPECT_THROW(parseHeader(Be32(1) + Byte(0) + Be32(0)), ConcreteProtocolException<3>);
  EXPECT_THROW(parseHeader(Be32(1) + Byte(2) + Be32(0)), ConcreteProtocolException<5>);
  EXPECT_THROW(parseHeader(Be32(1) + Byte(1) + Be32(0)), ConcreteProtocolException<6>);
}

TEST(ResponseProtocol, MagicWithMoreBytesIsRefused) {
  ExternalResponseProtocol parser;
  // The size is checked although the piece begins with a valid ping.
  test_support::ExpectThrown<ConcreteProtocolException<0>>([&] { parser.Parse(Range("PIZU")); }, [&](const auto& e) {
    EXPECT_EQ(MessageOf(e), "Unexpected version size");
  });
}

TEST(ResponseProtocol, ParsesWhatTheWriterWrote) {
  std::vector<unsigned char> bytes;
  ExternalResponseProtocol::WriteResponse(Response(2, 0, 3), bytes);
  const std::string wire(bytes.begin(), bytes.end());
  ExternalResponseProtocol parser;
  std::size_t offset = 0;
  // The parser's answers decide how the bytes are cut: 2, 9 and 3 for this response, 14 in all.
  omu::uint32 next = parser.Parse(asyncio::ByteRange{});
  while (next != 0) {
    // Stops the test if the parser asks for more than was written; substr would otherwise return a
    // shorter piece.
    ASSERT_LE(offset + next, wire.size());
    const std::string piece = wire.substr(offset, next);
    offset += next;
    next = parser.Parse(Range(piece));
    if (next == 0) {
      // The payload is checked inside the loop because the packet points into piece, which is
      // destroyed at the end of this round.
      EXPECT_EQ(std::string(parser.GetPacket().data, parser.GetPacket().data + 3), "abc");
    }
  }
  // Nothing may be left over: the parser must have asked for exactly as many bytes as the writer
  // produced.
  EXPECT_EQ(offset, wire.size());
  EXPECT_EQ(parser.GetPacket().packetId, 1u);
}

}  // namespace
