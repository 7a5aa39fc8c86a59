/*
 * Checks the incremental parser for request packets. The caller feeds one piece at a time, and
 * each Parse answers the size of the piece it wants next, or 0 when the packet is complete. The
 * pieces are the magic, the packet id with the service id length, the service id with the data
 * size, and the payload; a ping ends after its magic. An empty range asks for the size of the
 * first piece. The tests walk this sequence, then break it at each step and check the exception,
 * its text and the traces.
 */
#include "zulframework/service/request_protocol.h"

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
using zulframework::service::ExternalRequestProtocol;
using zulframework::service::details::ConcreteProtocolException;

// The limit cases below pin these values: 0x100000 bytes for TCP and 0xffff for UDP.
constexpr auto kTcpMax = ExternalRequestProtocol::kTcpMaxPieceSize;
constexpr auto kUdpMax = ExternalRequestProtocol::kUdpMaxPieceSize;

// Feeds the pieces one by one and returns what each Parse answered.
std::vector<omu::uint32> ParsePieces(ExternalRequestProtocol& parser, const std::vector<std::string>& pieces) {
  std::vector<omu::uint32> answers;
  // The pieces are fed as given whatever Parse answers, so the caller must cut them to the sizes
  // the parser asks for.
  for (const auto& piece : pieces) answers.push_back(parser.Parse(Range(piece)));
  return answers;
}

// Parses the pieces of one request up to (not including) its payload.
void ParseHeaderPieces(ExternalRequestProtocol& parser, omu::uint32 dataSize) {
  parser.Parse(Range("ZU"));
  parser.Parse(Range(Be32(1) + Byte(1)));
  // The data size is checked while this third piece is parsed, so a zero or oversized value throws
  // here, before there is any payload.
  parser.Parse(Range("a" + Be32(dataSize)));
}

// The exception's text without its " at file.cpp:line" suffix; fails when the
// suffix is missing.
std::string MessageOf(const std::exception& e) { return net_test::MessageOf(e); }

TEST(RequestProtocol, ReadsARequestInFourPieces) {
  ExternalRequestProtocol parser(kTcpMax);
  // The payload needs a named string because the packet will point into it; a temporary would be
  // gone before the checks.
  const std::string payload = "x";
  EXPECT_EQ(parser.Parse(asyncio::ByteRange{}), 2u);
  // After the magic come 4 bytes of packet id and 1 of length, so 5. Then a 1-byte service id and
  // 4 bytes of data size, again 5, and then 1 byte of payload.
  EXPECT_EQ(ParsePieces(parser, {"ZU", Be32(7) + Byte(1), "a" + Be32(1)}), (std::vector<omu::uint32>{5, 5, 1}));
  EXPECT_EQ(parser.Parse(Range(payload)), 0u);

  const ExternalRequestPacket& packet = parser.GetPacket();
  EXPECT_EQ(packet.version, ExternalRequestPacket::Plain);
  EXPECT_EQ(packet.packetId, 7u);
  EXPECT_STREQ(packet.serviceId.c_str(), "a");
  EXPECT_EQ(packet.data, reinterpret_cast<const unsigned char*>(payload.data())) << "payload is not copied";
  EXPECT_EQ(packet.dataSize, 1u);
  EXPECT_EQ(parser.Parse(asyncio::ByteRange{}), 2u) << "ready for the next packet";
  EXPECT_EQ(parser.GetState(), 0u);
}

TEST(RequestProtocol, ParsesConsecutivePacketsWithTheSameParser) {
  ExternalRequestProtocol parser(kTcpMax);
  // A 40-character id followed by a 2-character one shows that nothing of the longer id remains in
  // the reused parser.
  const std::string longId(40, 's');
  const std::string payload = "payload";
  ParsePieces(parser, {"ZU", Be32(1) + Byte(40), longId + Be32(7), payload});
  // The second packet starts straight after the first, without an empty range between them. The
  // answer 6 is the 2-byte id plus 4 bytes of data size.
  EXPECT_EQ(ParsePieces(parser, {"ZV", Be32(2) + Byte(2), "id" + Be32(3), "abc"}),
            (std::vector<omu::uint32>{5, 6, 3, 0}));
  EXPECT_EQ(parser.GetPacket().version, ExternalRequestPacket::Encrypted);
  EXPECT_EQ(parser.GetPacket().packetId, 2u);
  EXPECT_STREQ(parser.GetPacket().serviceId.c_str(), "id");
  // The packet's data pointed into the list of pieces, which no longer exists, so the size is
  // checked but not the bytes.
  EXPECT_EQ(parser.GetPacket().dataSize, 3u);
}

TEST(RequestProtocol, EncryptedMagicIsTracedWithItsDump) {
  test_support::ProcessTraceCapture traces;
  ExternalRequestProtocol parser(kTcpMax);
  EXPECT_EQ(parser.Parse(Range("ZV")), 5u);
  EXPECT_EQ(parser.GetPacket().version, ExternalRequestPacket::Encrypted);
  // 5a56 is "ZV" in hexadecimal.
  EXPECT_TRUE(traces.Has(900, "Encrypted version received DUMP size = 2\n5a56"));
}

TEST(RequestProtocol, PingAloneIsACompletePacket) {
  ExternalRequestProtocol parser(kTcpMax);
  EXPECT_EQ(parser.Parse(Range("PI")), 0u);
  EXPECT_EQ(parser.GetPacket().version, ExternalRequestPacket::Ping);
  EXPECT_EQ(parser.Parse(asyncio::ByteRange{}), 2u);
}

TEST(RequestProtocol, MagicWithMoreBytesIsRefused) {
  ExternalRequestProtocol parser(kTcpMax);
  // The first two bytes are a valid ping, yet the piece is refused for its size: the parser does
  // not split packets that arrive together.
  test_support::ExpectThrown<ConcreteProtocolException<0>>([&] { parser.Parse(Range("PIZU")); }, [&](const auto& e) {
    EXPECT_EQ(MessageOf(e), "Unexpected version size");
  });
}

TEST(RequestProtocol, UnknownMagicIsTracedAndRefused) {
  test_support::ProcessTraceCapture traces;
  ExternalRequestProtocol parser(kTcpMax);
  test_support::ExpectThrown<ConcreteProtocolException<0>>([&] { parser.Parse(Range("AB")); }, [&](const auto& e) {
    EXPECT_EQ(MessageOf(e), "Protocol version mismatched.");
  });
  const std::string blankGroup(8, ' ');
  // Two bytes take 4 hex digits, padded to a group of 8 and followed by a space. Three blank
  // groups with their spaces come next, then one more space and the characters.
  const std::string row = "4142    " + std::string(" ") + blankGroup + " " + blankGroup + " " + blankGroup + " " +
                          " " + "AB";
  // Comparing the whole list also proves that exactly one message was traced at this level.
  EXPECT_EQ(traces.At(500), (std::vector<std::string>{"Unexpected version DUMP size = 2\n" + row}));
}

TEST(RequestProtocol, ZeroLengthServiceIdIsRefused) {
  ExternalRequestProtocol parser(kTcpMax);
  parser.Parse(Range("ZU"));
  // The length is refused as soon as it is read, before any service id piece is asked for.
  test_support::ExpectThrown<ConcreteProtocolException<1>>(
      [&] { parser.Parse(Range(Be32(1) + Byte(0))); },
      [&](const auto& e) { EXPECT_EQ(MessageOf(e), "Error: Zero length service id is forbad."); });
}

TEST(RequestProtocol, ZeroLengthDataIsRefused) {
  ExternalRequestProtocol parser(kTcpMax);
  // The number in the exception class tells the refusals apart: 0 for the magic, 1 for the service
  // id length, 3 for the data size.
  test_support::ExpectThrown<ConcreteProtocolException<3>>([&] { ParseHeaderPieces(parser, 0); }, [&](const auto& e) {
    EXPECT_EQ(MessageOf(e), "Error: Zero length data is forbad.");
  });
}

struct LimitCase {
  const char* name;
  omu::uint32 maximum;
  omu::uint32 dataSize;
  bool accepted;
};

class RequestProtocolLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RequestProtocolLimit, PayloadSizeIsCheckedAgainstTheMaximum) {
  const LimitCase& c = GetParam();
  test_support::ProcessTraceCapture traces;
  ExternalRequestProtocol parser(c.maximum);
  // No payload is ever fed, since the announced size alone decides; an accepted size becomes the
  // size of the next piece.
  if (c.accepted) {
    ParseHeaderPieces(parser, c.dataSize);
    EXPECT_EQ(parser.GetNextSize(), c.dataSize);
    EXPECT_TRUE(traces.At(500).empty());
    return;
  }
  test_support::ExpectThrown<asyncio::ProtocolException>(
      [&] { ParseHeaderPieces(parser, c.dataSize); },
      [&](const auto& e) { EXPECT_EQ(MessageOf(e), "too big size"); });
  EXPECT_EQ(traces.At(500),
            (std::vector<std::string>{"Package exceeds the maximum size: " + std::to_string(c.dataSize)}));
}

// Each limit is tried at its value and one above it. The largest size shows that the comparison is
// unsigned: read as a signed number, 0xffffffff would be -1 and pass.
INSTANTIATE_TEST_SUITE_P(Limits, RequestProtocolLimit,
                         ::testing::Values(LimitCase{"TcpAtLimit", kTcpMax, 0x100000, true},
                                           LimitCase{"TcpAboveLimit", kTcpMax, 0x100001, false},
                                           LimitCase{"UdpAtLimit", kUdpMax, 0xffff, true},
                                           LimitCase{"UdpAboveLimit", kUdpMax, 0x10000, false},
                                           LimitCase{"LargestSize", kTcpMax, 0xffffffff, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestProtocol, ServiceIdPieceAboveTheMaximumIsRefused) {
  // The maximum also covers the service id piece: a 5-byte id plus 4 bytes of data size makes 9,
  // above 8. A 4-byte id would just fit.
  ExternalRequestProtocol parser(8);
  parser.Parse(Range("ZU"));
  EXPECT_THROW(parser.Parse(Range(Be32(1) + Byte(5))), asyncio::ProtocolException);
}

struct MisfitCase {
  const char* name;
  // The pieces before the last one must be valid, or the exception would come from the wrong step.
  std::vector<std::string> pieces;  // the last one is refused
  const char* message;
};

class RequestProtocolMisfit : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(RequestProtocolMisfit, PieceOfTheWrongSizeIsRefused) {
  const MisfitCase& c = GetParam();
  ExternalRequestProtocol parser(kTcpMax);
  // Adding 1 to i instead of subtracting 1 from the size avoids unsigned wraparound. With a single
  // piece the loop does nothing.
  for (std::size_t i = 0; i + 1 < c.pieces.size(); ++i) parser.Parse(Range(c.pieces[i]));
  test_support::ExpectThrown<asyncio::ProtocolException>(
      [&] { parser.Parse(Range(c.pieces.back())); },
      [&](const auto& e) { EXPECT_EQ(MessageOf(e), c.message); });
}

// A piece that is too short runs into the end of the buffer whatever the step, while one that is
// too long gets the message of its step. In ShortServicePiece a length of 3 calls for 3 + 4 = 7
// bytes, and 2 are given.
INSTANTIATE_TEST_SUITE_P(
    Pieces, RequestProtocolMisfit,
    ::testing::Values(MisfitCase{"ShortMagic", {"Z"}, "Unexpected buffer end"},
                      MisfitCase{"ShortIdPiece", {"ZU", Be32(1)}, "Unexpected buffer end"},
                      MisfitCase{"LongIdPiece", {"ZU", Be32(1) + Byte(1) + "x"},
                                 "Error: Cannot packet ID and service size"},
                      MisfitCase{"ShortServicePiece", {"ZU", Be32(1) + Byte(3), "ab"}, "Unexpected buffer end"},
                      MisfitCase{"ShortDataSize", {"ZU", Be32(1) + Byte(1), "a" + Be32(1).substr(0, 3)},
                                 "Unexpected buffer end"},
                      MisfitCase{"LongServicePiece", {"ZU", Be32(1) + Byte(1), "a" + Be32(1) + "x"},
                                 "Error: Cannot read service_id or data size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestProtocol, DescribesWhatItHasReadSoFar) {
  ExternalRequestProtocol parser(kTcpMax);
  // The number after "data size=" is the size of the next piece: 2 for the magic, 5 for the ids, 6
  // for a 2-byte id with the data size, and then the payload's 4. The other fields shown depend on
  // the step reached.
  EXPECT_EQ(parser.DescribeState(), " service id= data size=2");
  parser.Parse(Range("ZU"));
  EXPECT_EQ(parser.DescribeState(), "version=0 packet id=0 service id= data size=5");
  parser.Parse(Range(Be32(9) + Byte(2)));
  EXPECT_EQ(parser.DescribeState(), " packet id=9 service id= data size=6");
  parser.Parse(Range("ab" + Be32(4)));
  EXPECT_EQ(parser.DescribeState(), " data size=4");
}

}  // namespace
