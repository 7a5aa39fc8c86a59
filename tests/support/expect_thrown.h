// test_support::ExpectThrown<E>(body, check): body must throw E; check(e) then
// looks at the exception.
//
//   test_support::ExpectThrown<asyncio::ProtocolException>(
//       [&] { parser.Parse(Range("AB")); },
//       [](const asyncio::ProtocolException& e) { EXPECT_EQ(MessageOf(e), "..."); });
//
// A body that returns records a failure "no exception" at the caller's line; an
// exception of another type passes through (and fails the test with it).
#pragma once

#include <gtest/gtest.h>

#include <utility>

namespace test_support {

template <class E, class Body, class Check>
void ExpectThrown(Body&& body, Check&& check, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  try {
    std::forward<Body>(body)();
  } catch (const E& e) {
    std::forward<Check>(check)(e);
    return;
  }
  ADD_FAILURE_AT(file, line) << "no exception";
}

}  // namespace test_support
