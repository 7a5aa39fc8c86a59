/*
 * Checks three small parts of the asyncio layer without opening a socket: how network errors
 * become result codes and texts, how addresses are printed, and how copies of a deletion flag
 * follow their owner. The error cases run as one parameterised test over a table; the others are
 * plain tests.
 */
#include "asyncio/result.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "asyncio/address_format.h"
#include "asyncio/delete_detection.h"

namespace {

struct ErrorCase {
  boost::system::error_code error;
  int code;
  const char* text;
};

class ResultFromError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ResultFromError, MapsTheNetworkError) {
  const asyncio::Result result = asyncio::Result::FromError(GetParam().error);
  EXPECT_EQ(result.code, GetParam().code);
  EXPECT_EQ(result.text, GetParam().text);
  EXPECT_EQ(result.IsOK(), GetParam().code == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ResultFromError,
    ::testing::Values(ErrorCase{{}, 0, ""}, ErrorCase{boost::asio::error::eof, 1, "EOF"},
                      ErrorCase{boost::asio::error::connection_reset, 1, "EOF"},
                      ErrorCase{boost::asio::error::broken_pipe, 1, "EOF"},
                      ErrorCase{boost::asio::error::connection_refused, 3, "network error"},
                      ErrorCase{boost::asio::error::timed_out, 3, "network error"},
                      ErrorCase{boost::asio::error::not_connected, 3, "network error"}));

TEST(AddressFormat, DottedAddressAndEndpoint) {
  EXPECT_EQ(asyncio::FormatAddress(0x7f000001), "127.0.0.1");
  EXPECT_EQ(asyncio::FormatAddress(0), "0.0.0.0");
  EXPECT_EQ(asyncio::FormatAddress(0xffffffff), "255.255.255.255");
  // The number holds the first octet in its top byte: 0x0a000001 splits into 0a, 00, 00, 01 and
  // prints as 10.0.0.1.
  EXPECT_EQ(asyncio::FormatEndpoint(0x0a000001, 4000), "10.0.0.1:4000");
}

TEST(DeleteDetection, CopiesSeeTheOwnersDeletion) {
  // Declared outside the block so that it outlives owner; the last check reads the flag after
  // owner itself is gone.
  asyncio::Details::DeleteDetection copy;
  {
    asyncio::Details::DeleteDetection owner;
    copy = owner;
    asyncio::Details::DeleteDetection another(owner);
    EXPECT_TRUE(another.IsAlive());
    owner.MarkDeleted();
    EXPECT_FALSE(another.IsAlive());
  }
  EXPECT_FALSE(copy.IsAlive());
}

}  // namespace
