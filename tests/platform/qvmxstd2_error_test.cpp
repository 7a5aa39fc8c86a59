/*
 * Checks that failed argument checks and directly thrown errors both arrive as one host error type
 * that carries module, code, expression, place and arguments. The throwing tests hand two lambdas
 * to ExpectThrown: the first raises the error, the second inspects what was caught.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "qvmxstd2/qvmxstd2.h"
#include "support/expect_thrown.h"

namespace {

TEST(QvstdCheck, PassedCheckReturns) { EXPECT_NO_THROW(QVSTD_Check(true, "pTracer", "a.cpp", 1)); }

TEST(QvstdCheck, FailedCheckThrowsHostErrorFromTheLibrary) {
  test_support::ExpectThrown<qvmxstd2::HostError>(
      [&] { QVSTD_Check(false, "nTcpPort", "zulserver.cpp", 30); },
      [&](const auto& e) {
        EXPECT_EQ("QVSTD", e.module());
        EXPECT_EQ(qvmxstd2::kCheckFailedCode, e.code());
        EXPECT_EQ("nTcpPort", e.expression());
        EXPECT_EQ("zulserver.cpp", e.file());
        EXPECT_EQ(30, e.line());
        // An expression appears in quotes before the place. The errors thrown without one, further
        // down, go straight from the reason to "at".
        EXPECT_STREQ("QVSTD error 87 (argument check failed): 'nTcpPort' at zulserver.cpp(30)", e.what());
      });
}

struct ThrowCase {
  int code;
  const char* text;
};

class ThrowError : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ThrowError, RaisesHostErrorWithModuleCodeAndPlace) {
  const ThrowCase& c = GetParam();
  test_support::ExpectThrown<qvmxstd2::HostError>(
      [&] { QVERR_throwError(u"QVSTD", c.code, "zulserver_api.cpp", 45, 0, 0); },
      [&](const auto& e) {
        EXPECT_EQ("QVSTD", e.module());
        EXPECT_EQ(c.code, e.code());
        EXPECT_TRUE(e.expression().empty());
        EXPECT_EQ(45, e.line());
        EXPECT_EQ(0u, e.argument1());
        EXPECT_EQ(0u, e.argument2());
        EXPECT_STREQ(c.text, e.what());
      });
}

// 1185 and 1193 have wording of their own, while 4711 shows that a code without one still throws
// and reads "unknown error".
INSTANTIATE_TEST_SUITE_P(
    Codes, ThrowError,
    ::testing::Values(
        ThrowCase{1185, "QVSTD error 1185 (object does not exist) at zulserver_api.cpp(45)"},
        ThrowCase{1193, "QVSTD error 1193 (object already exists) at zulserver_api.cpp(45)"},
        ThrowCase{4711, "QVSTD error 4711 (unknown error) at zulserver_api.cpp(45)"}));

TEST(ThrowError, IsCaughtAsStdExceptionAndKeepsItsWords) {
  test_support::ExpectThrown<std::exception>(
      [&] { QVERR_throwError(u"M\u00e4d", 5, nullptr, 7, 11, 12); },
      [&](const std::exception& e) {
        const auto* error = dynamic_cast<const qvmxstd2::HostError*>(&e);
        ASSERT_NE(nullptr, error);
        // U+00E4 becomes the UTF-8 bytes C3 A4. The literal is split because d is a hex digit and
        // would otherwise be taken into the \xa4 escape.
        EXPECT_EQ("M\xc3\xa4" "d", error->module());
        // The null file name passed above reads back as an empty string.
        EXPECT_EQ("", error->file());
        EXPECT_EQ(11u, error->argument1());
        EXPECT_EQ(12u, error->argument2());
      });
}

TEST(HostError, CopiesShareTheirText) {
  qvmxstd2::HostError original("QVSTD", 1185, "", "f.cpp", 3);
  qvmxstd2::HostError copy = original;
  EXPECT_STREQ(original.what(), copy.what());
  // Compares the pointers, not the characters: a copy with its own buffer would pass the line
  // above and fail here.
  EXPECT_EQ(original.what(), copy.what());
}

}  // namespace
