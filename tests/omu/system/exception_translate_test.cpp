// The translators from a caught exception to a result code, and what the traced ones
// write.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/exception_trace_helper.h"
#include "omu/rtl/exception_translate.h"
#include "support/capturing_tracer.h"
#include "support/test_locator.h"

namespace {

using Thrower = std::function<void()>;
using Translator = std::function<omu::result_t()>;

// Throws, catches with catch (...) and returns what translate makes of it.
omu::result_t Translate(const Thrower& thrower, const Translator& translate) {
  // The translators get no exception argument: they can only reach the one being handled, so
  // translate must run inside the catch block. Anything translate lets out leaves Translate as
  // well, because no handler here surrounds that call.
  try {
    thrower();
  } catch (...) {
    return translate();
  }
  // Reached only when thrower returns normally. The failure is recorded without stopping the test,
  // and sOk merely gives the caller a value.
  ADD_FAILURE() << "nothing thrown";
  return omu::sOk;
}

// A legal std::exception whose text is a null pointer; the trace is expected to show "(null)" for
// it.
struct NullWhat : std::exception {
  const char* what() const noexcept override { return nullptr; }
};

// Two codes are kept per row because the translators differ in detail: a RequireViolation is
// 0x80000040 for ExceptionToResult but 0x80000073 for the other two.
struct TranslateCase {
  const char* name;
  Thrower thrower;
  omu::uint32 plain;    // ExceptionToResult
  omu::uint32 creator;  // silent and traced translators
  std::string traced;   // after the prefix
};

// The traced texts show how a line is put together. A message and a code are joined by a colon, as
// in "gone: 0x8000004c (Not found)", while an empty message drops out with its colon, as in the
// invalid argument row. The omu exceptions end with "At file(line) " including the trailing space;
// standard ones give only their what() text, and bad_alloc gives its bare name.
std::vector<TranslateCase> Cases() {
  return {
      {"require", [] { throw omu::contract::RequireViolation("r", 1, u"pre"); }, 0x80000040,
       0x80000073, "RequireViolation - pre. At r(1) "},
      {"invariant", [] { throw omu::contract::InvariantViolation("i", 2, u"inv"); }, 0x80000040,
       0x80000074, "InvariantViolation - inv. At i(2) "},
      {"ensure", [] { throw omu::contract::EnsureViolation("e", 3, u"post"); }, 0x80000040,
       0x80000075, "EnsureViolation - post. At e(3) "},
      {"result code", [] { throw omu::ResultCodeException("c", 4, omu::errNotFound, u"gone"); },
       0x8000004C, 0x8000004C, "ResultCodeException - gone: 0x8000004c (Not found). At c(4) "},
      {"invalid argument", [] { throw omu::InvalidArgumentException("a", 5, u""); }, 0x80000046,
       0x80000046, "InvalidArgumentException - 0x80000046 (Invalid argument). At a(5) "},
      {"runtime error", [] { throw omu::RuntimeError("objbase", 130, u"oops"); }, 0x80000040,
       0x80000072, "RuntimeError - oops. At objbase(130) "},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 0x80000041, 0x80000041, "bad_alloc"},
      {"standard", [] { throw std::out_of_range("range"); }, 0x80000040, 0x80000072, "range"},
      {"null what", [] { throw NullWhat(); }, 0x80000040, 0x80000072, "(null)"},
  };
}

// Each row is thrown three times, once for each translator. Only the last one is handed the
// tracer, so exactly one message per row also shows that the other two stay silent.
TEST(ExceptionTranslate, EveryKnownKindGivesItsCode) {
  test_support::CapturingTracer tracer;
  for (const TranslateCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The tracer is shared by all rows, so without this the second row would find two messages.
    tracer.Clear();
    EXPECT_EQ(omu::ToResult(c.plain), Translate(c.thrower, [] { return omu::ExceptionToResult(); }));
    EXPECT_EQ(omu::ToResult(c.creator),
              Translate(c.thrower, [] { return omu::detail::TranslateExceptionSilently(); }));
    EXPECT_EQ(omu::ToResult(c.creator), Translate(c.thrower, [&tracer] {
                return omu::detail::ExceptionTraceHelper(&tracer, "pfx: ").TranslateException();
              }));
    // An ASSERT, because the next lines index the first message.
    ASSERT_EQ(1u, tracer.Messages().size());
    EXPECT_EQ(300, tracer.Messages()[0].level);
    EXPECT_EQ("pfx: " + c.traced, tracer.Messages()[0].text);
  }
}

TEST(ExceptionTranslate, UnknownKindsEscapeEveryTranslatorUnchanged) {
  test_support::CapturingTracer tracer;
  test_support::TestLocator locator(nullptr, &tracer);
  const Translator translators[] = {
      [] { return omu::ExceptionToResult(); },
      [] { return omu::detail::TranslateExceptionSilently(); },
      [&tracer] { return omu::detail::ExceptionTraceHelper(&tracer, "p").TranslateException(); },
      [&locator] { return omu::detail::TranslateExceptionWithLocator(&locator, "p"); },
  };
  // Not derived from std::exception, so no handler for the known kinds matches it.
  struct Odd {
    int value;
  };
  for (const Translator& translate : translators) {
    try {
      // The value 17 is checked on arrival to show that the same exception comes through and not a
      // replacement. A translator that swallowed it would return a code and reach the failure
      // below.
      Translate([] { throw Odd{17}; }, translate);
      ADD_FAILURE() << "the exception did not escape";
    } catch (const Odd& odd) {
      EXPECT_EQ(17, odd.value);
    }
  }
  EXPECT_TRUE(tracer.Texts().empty());
  // Leaving by an exception must not leave a reference to the tracer behind either.
  EXPECT_EQ(0, tracer.References());
}

TEST(ExceptionTranslate, WithLocatorTracesOnlyWhenTheLocatorHasATracer) {
  test_support::CapturingTracer tracer;
  test_support::TestLocator withTracer(nullptr, &tracer);
  test_support::TestLocator without(nullptr, nullptr);
  const Thrower thrower = [] { throw std::runtime_error("why"); };

  // The code must not depend on tracing: a locator without a tracer and, next, no locator at all
  // give the same result as the traced call further down.
  EXPECT_EQ(omu::errConstructionFailed, Translate(thrower, [&without] {
              return omu::detail::TranslateExceptionWithLocator(&without, "p: ");
            }));
  EXPECT_EQ(omu::errConstructionFailed, Translate(thrower, [] {
              return omu::detail::TranslateExceptionWithLocator(nullptr, "p: ");
            }));
  EXPECT_TRUE(tracer.Texts().empty());

  EXPECT_EQ(omu::errConstructionFailed, Translate(thrower, [&withTracer] {
              return omu::detail::TranslateExceptionWithLocator(&withTracer, "p: ");
            }));
  EXPECT_EQ("p: why", tracer.SingleText());
  // The reference counts of tracer and locator are back at zero, so whatever the translator took
  // for the call was returned.
  EXPECT_EQ(0, tracer.References());
  EXPECT_EQ(0, withTracer.refs());
}

TEST(ExceptionTraceHelper, TracesNothingToATracerThatRefusesTheLevel) {
  // Built with 200, below the 300 at which the first test sees translated exceptions traced. The
  // result code must still come back, just as with the null tracer below.
  test_support::CapturingTracer tracer(200);
  EXPECT_EQ(omu::errOutOfMemory, Translate([] { throw std::bad_alloc(); }, [&tracer] {
              return omu::detail::ExceptionTraceHelper(&tracer, "p").TranslateException();
            }));
  EXPECT_EQ(omu::errOutOfMemory, Translate([] { throw std::bad_alloc(); }, [] {
              return omu::detail::ExceptionTraceHelper(nullptr, "p").TranslateException();
            }));
  EXPECT_TRUE(tracer.Texts().empty());
}

TEST(ExceptionTraceHelper, NullPrefixIsEmpty) {
  test_support::CapturingTracer tracer;
  // The prefix is left out here and passed as an explicit null in the next line; both must put
  // nothing before the text.
  omu::detail::ExceptionTraceHelper(&tracer).TraceBadAlloc(std::bad_alloc());
  omu::detail::ExceptionTraceHelper(&tracer, nullptr).TraceException(std::logic_error("l"));
  EXPECT_EQ((std::vector<std::string>{"bad_alloc", "l"}), tracer.Texts());
}

// A cause is kept as a clone, so the SystemException below reads as a
// ResultCodeException.
TEST(ExceptionTraceHelper, ChainedExceptionsAreJoinedBySemicolons) {
  test_support::CapturingTracer tracer;
  omu::RuntimeError cause("inner", 2, u"disk gone");
  // The chain is built from the inside out: outer takes a clone of cause, so a nested exception
  // added to cause after that would not show up in the trace.
  cause.SetNested(omu::SystemException("deepest", 3, omu::errFileNotFound));
  omu::ResultCodeException outer("outer", 1, omu::errMediaError, u"save");
  outer.SetNested(cause);
  omu::detail::ExceptionTraceHelper(&tracer, "x ").TraceException(outer);
  // Each part keeps the space after its "At file(line)", hence the " ;" between parts. The deepest
  // exception has no message, so its code follows the dash directly.
  EXPECT_EQ(
      "x ResultCodeException - save: 0x80000059 (Media error). At outer(1) ;"
      "RuntimeError - disk gone. At inner(2) ;"
      "ResultCodeException - 0x80010102 (File not found). At deepest(3) ",
      tracer.SingleText());
}

TEST(ExceptionTraceHelper, UnconvertibleTextIsReplacedByAPlaceholder) {
  test_support::CapturingTracer tracer;
  omu::RuntimeError outer("o", 1, u"fine");
  // 0xD800 opens a surrogate pair but u'd' cannot close it, so the text has no valid UTF-8 form.
  const char16_t loneSurrogate[] = {u'b', 0xD800, u'd', 0};
  outer.SetNested(omu::RuntimeError("i", 2, loneSurrogate));
  omu::detail::ExceptionTraceHelper(&tracer, "").TraceException(outer);
  // Only the part that fails is replaced; the outer text converted before it stays.
  EXPECT_EQ("RuntimeError - fine. At o(1) ;<Exception display text conversion error>",
            tracer.SingleText());

  tracer.Clear();
  // Here the file name is at fault: the bytes 0xFF and 0xFE never occur in UTF-8. With the
  // outermost part failing, the placeholder is the whole text.
  const omu::RuntimeError badFile("\xff\xfe", 3, u"m");
  omu::detail::ExceptionTraceHelper(&tracer, "").TraceException(badFile);
  EXPECT_EQ("<Exception display text conversion error>", tracer.SingleText());
}

}  // namespace
