// The result-check macros and query_interface_cast.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "object_test_interfaces.h"
#include "omu/result_codes.h"
#include "omu/rtl/check.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/query_interface_cast.h"
#include "support/expect_thrown.h"

namespace {

std::u16string U(const omu::types::u16string_t& s) { return std::u16string(s.data(), s.size()); }

// The macros quote the source text of their expression, so renaming this function or changing an
// argument at a call also changes the message expected there.
omu::result_t Give(omu::result_t code) { return code; }

// Returns a copy of the exception so that its fields can be checked after the handler ends. If
// nothing is thrown, the failure is recorded and a placeholder with code sOk comes back; an
// exception of another type passes through to the test framework.
template <class Check>
omu::InvalidResultException CatchCheck(Check check) {
  try {
    check();
  } catch (const omu::InvalidResultException& e) {
    return e;
  }
  ADD_FAILURE() << "the check did not throw";
  return omu::InvalidResultException("", 0, omu::sOk);
}

TEST(CheckMacros, EqualityCheckThrowsForEveryResultButZero) {
  EXPECT_EQ(omu::sOk, OMU_CHECK_OK(Give(omu::sOk)));
  int line = 0;
  const omu::InvalidResultException e = CatchCheck([&line] {
    // Has to stay directly above the check, as it records the line number the macro is expected to
    // report.
    line = __LINE__ + 1;
    OMU_CHECK_OK(Give(omu::sFalse));
  });
  EXPECT_EQ(omu::sFalse, e.GetCode());
  EXPECT_EQ(u"'Give(omu::sFalse)' is not equal to 'omu::sOk' ", U(e.GetMessage()));
  EXPECT_STREQ(__FILE__, e.GetFile());
  EXPECT_EQ(line, e.GetLine());
}

// sFalse is positive, so this check passes it through as its value, whereas the equality check
// above throws for it.
TEST(CheckMacros, FailureCheckThrowsOnlyForNegativeResults) {
  EXPECT_EQ(omu::sFalse, OMU_CHECK_SUCCEEDED(Give(omu::sFalse)));
  const omu::InvalidResultException e =
      CatchCheck([] { OMU_CHECK_SUCCEEDED(Give(omu::errInvalidState)); });
  EXPECT_EQ(omu::errInvalidState, e.GetCode());
  EXPECT_EQ(u"'Give(omu::errInvalidState)' failed ", U(e.GetMessage()));
}

TEST(CheckMacros, ExplicitSourceFormsAndCommasInTheExpression) {
  // std::max picks -5, which is still negative. The comma inside the call must not split the
  // macro's argument, and the message has to show the expression whole.
  const omu::InvalidResultException e = CatchCheck(
      [] { OMU_CHECK_SUCCEEDED_AT("rotate_file_channel", 36, std::max(Give(-5), Give(-9))); });
  EXPECT_STREQ("rotate_file_channel", e.GetFile());
  EXPECT_EQ(36, e.GetLine());
  EXPECT_EQ(u"'std::max(Give(-5), Give(-9))' failed ", U(e.GetMessage()));

  const omu::InvalidResultException lock = CatchCheck(
      [] { omu::detail::CheckOk(omu::errWaitAbandoned, "sync.Lock()", "lock_traits", 58); });
  EXPECT_EQ(u"'sync.Lock()' is not equal to 'omu::sOk' ", U(lock.GetMessage()));
  EXPECT_EQ(u"InvalidResultException - 'sync.Lock()' is not equal to 'omu::sOk' : "
            u"0x80010106 (Wait abandoned). At lock_traits(58) ",
            U(lock.GetDisplayText()));

  EXPECT_EQ(omu::sOk, OMU_CHECK_OK_AT("x", 1, Give(omu::sOk)));
}

// Each macro uses its result more than once, for the test and for the value, yet may run the
// expression a single time: two checks, two calls.
TEST(CheckMacros, EvaluateTheExpressionOnce) {
  int calls = 0;
  auto counted = [&calls] {
    ++calls;
    return omu::sOk;
  };
  OMU_CHECK_OK(counted());
  OMU_CHECK_SUCCEEDED(counted());
  EXPECT_EQ(2, calls);
}

class Single : public object_test::IFoo, public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  // Listing IFoo alone is what makes the query for IBar fail below.
  OMU_INTERFACE_MAP(IFoo)
  int Foo() override { return 5; }
};

TEST(QueryInterfaceCast, GivesAnOwningPointerOrThrows) {
  omu::objptr_t<object_test::IFoo> foo;
  ASSERT_EQ(omu::sOk,
            (omu::Object<Single, omu::SimpleObjectFactory>::CreateInstance(nullptr, foo.Ref())));
  omu::objptr_t<omu::IObject> root = omu::query_interface_cast<omu::IObject>(foo);
  EXPECT_EQ(static_cast<omu::IObject*>(foo.Get()), root.Get());

  test_support::ExpectThrown<omu::BadQueryInterfaceException>(
      [&] { omu::query_interface_cast<object_test::IBar>(foo); },
      [&](const auto& e) {
        EXPECT_EQ(omu::errNoInterface, e.GetCode());
        EXPECT_EQ(u"omu::query_interface_cast", U(e.GetMessage()));
        EXPECT_STREQ("query_interface_cast", e.GetFile());
        // The file name and line are fixed values carried by the exception itself, not the place
        // of the call.
        EXPECT_EQ(57, e.GetLine());
      });
  // A null source pointer throws as well, instead of giving back an empty pointer.
  EXPECT_THROW(omu::query_interface_cast<object_test::IBar>(static_cast<object_test::IFoo*>(nullptr)),
               omu::BadQueryInterfaceException);
}

}  // namespace
