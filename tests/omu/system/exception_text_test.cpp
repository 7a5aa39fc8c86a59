// The exception classes: names, descriptions, display texts, copies and clones.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"

namespace {

std::u16string U(const omu::types::u16string_t& s) { return std::u16string(s.data(), s.size()); }

// The code is unsigned so that values such as 0x80000046 can be written as they are printed;
// ToResult turns them into the signed result type.
struct DescriptionCase {
  const char16_t* message;
  omu::uint32 code;
  const char16_t* description;
};

// The message and a colon come first only when the message is not empty. The code is printed with
// eight hex digits even for 0 and 1, and codes without a text of their own fall back to one of two
// wordings, as the last two rows show.
TEST(ExceptionDescription, ResultCodeExceptionAddsCodeAndText) {
  const DescriptionCase cases[] = {
      {u"", 0x80000046, u"0x80000046 (Invalid argument)"},
      {u"open", 0x80000044, u"open: 0x80000044 (Buffer too small)"},
      {u"x", 0, u"x: 0x00000000 (No error)"},
      {u"", 1, u"0x00000001 (False)"},
      {u"", 0x80010110, u"0x80010110 (Unknown platform result code)"},
      {u"", 0x80000072, u"0x80000072 (Unknown result code)"},
  };
  for (const DescriptionCase& c : cases) {
    const omu::ResultCodeException e("file", 1, omu::ToResult(c.code), c.message);
    EXPECT_EQ(std::u16string(c.description), U(e.GetDescription()));
  }
}

TEST(ExceptionDescription, RuntimeErrorIsItsMessage) {
  const omu::RuntimeError e("file", 1, u"just this");
  EXPECT_EQ(u"just this", U(e.GetDescription()));
}

// what() gives the bare class name; message and code are read through their own accessors.
// InvalidArgumentException takes no code and supplies errInvalidArgument itself, while
// BadQueryInterfaceException takes no source position and supplies a fixed one.
TEST(ExceptionClasses, NameTheirClassAndCarryTheirCode) {
  const omu::RuntimeError runtime("f", 1, u"");
  const omu::ResultCodeException result("f", 1, omu::errNotFound);
  const omu::SystemException system("f", 1, omu::errInvalidHandle);
  const omu::InvalidResultException invalid("f", 1, omu::errLocked);
  const omu::InvalidArgumentException argument("f", 1, u"");
  const omu::BadQueryInterfaceException query(omu::errNoInterface, u"q");
  const omu::contract::RequireViolation require("f", 1, u"");
  const omu::contract::InvariantViolation invariant("f", 1, u"");
  const omu::contract::EnsureViolation ensure("f", 1, u"");
  EXPECT_STREQ("RuntimeError", runtime.what());
  EXPECT_STREQ("ResultCodeException", result.what());
  EXPECT_STREQ("SystemException", system.what());
  EXPECT_STREQ("InvalidResultException", invalid.what());
  EXPECT_STREQ("InvalidArgumentException", argument.what());
  EXPECT_STREQ("BadQueryInterfaceException", query.what());
  EXPECT_STREQ("RequireViolation", require.what());
  EXPECT_STREQ("InvariantViolation", invariant.what());
  EXPECT_STREQ("EnsureViolation", ensure.what());

  EXPECT_EQ(omu::errNotFound, result.GetCode());
  EXPECT_EQ(omu::errInvalidHandle, system.GetCode());
  EXPECT_EQ(omu::errLocked, invalid.GetCode());
  EXPECT_EQ(omu::errInvalidArgument, argument.GetCode());
  EXPECT_EQ(omu::errNoInterface, query.GetCode());
  EXPECT_STREQ("query_interface_cast", query.GetFile());
  EXPECT_EQ(57, query.GetLine());
  // Function and nested cause are optional and read as null when not given.
  EXPECT_EQ(nullptr, runtime.GetFunction());
  EXPECT_EQ(nullptr, runtime.GetNested());
}

TEST(ExceptionDisplayText, JoinsNameDescriptionFileAndLine) {
  const omu::RuntimeError runtime("objbase", 130, u"GetAllocator error: can't get interface");
  EXPECT_EQ(u"RuntimeError - GetAllocator error: can't get interface. At objbase(130) ",
            U(runtime.GetDisplayText()));

  // The line number is printed as a signed value, and the description placed in the middle already
  // contains the code and its text.
  const omu::InvalidArgumentException argument("registry_storage", -7, u"name");
  EXPECT_EQ(u"InvalidArgumentException - name: 0x80000046 (Invalid argument). "
            u"At registry_storage(-7) ",
            U(argument.GetDisplayText()));

  // A null file name prints as nothing, and the separators stay in place around an empty
  // description, hence the lone full stop after the dash.
  const omu::RuntimeError unnamed(nullptr, 0, u"");
  EXPECT_EQ(u"RuntimeError - . At (0) ", U(unnamed.GetDisplayText()));
}

// The file name is narrow and has to be decoded, whereas the message is UTF-16 already. Widening
// byte by byte would turn each two-byte character of the name into two wrong ones.
TEST(ExceptionDisplayText, ConvertsNarrowTextsAsUtf8) {
  const omu::RuntimeError e("d\xc3\xa9j\xc3\xa0", 1, u"\u00e9t\u00e9");
  EXPECT_EQ(u"RuntimeError - \u00e9t\u00e9. At d\u00e9j\u00e0(1) ", U(e.GetDisplayText()));
}

TEST(ExceptionCopy, CopiesTextsAndClonesTheCause) {
  omu::ResultCodeException original("outer", 5, omu::errOutOfSpace, u"disk");
  // The cause is a temporary that dies at the end of this statement, so the exception has to hold
  // its own copy for the checks below to read it.
  original.SetNested(omu::RuntimeError("inner", 6, u"cause"));
  const omu::ResultCodeException copy(original);
  EXPECT_STREQ("outer", copy.GetFile());
  EXPECT_EQ(5, copy.GetLine());
  EXPECT_EQ(omu::errOutOfSpace, copy.GetCode());
  EXPECT_EQ(u"disk", U(copy.GetMessage()));
  ASSERT_NE(nullptr, copy.GetNested());
  // Different pointers show that the copy has a cause of its own. Sharing one would tie it to the
  // lifetime of the original.
  EXPECT_NE(original.GetNested(), copy.GetNested());
  EXPECT_STREQ("RuntimeError", copy.GetNested()->what());
  EXPECT_EQ(u"cause", U(copy.GetNested()->GetMessage()));

  // The target starts with another code and no cause, so both must come from the assignment.
  omu::ResultCodeException assigned("other", 9, omu::errLocked);
  assigned = copy;
  EXPECT_EQ(omu::errOutOfSpace, assigned.GetCode());
  ASSERT_NE(nullptr, assigned.GetNested());
  EXPECT_EQ(u"cause", U(assigned.GetNested()->GetMessage()));
}

// Clone here comes from ResultCodeException and builds that class, so the subclass is lost while
// code, message, file and cause are kept. Code that needs the exact type cannot get it back from a
// clone.
TEST(ExceptionClone, SubclassesOfResultCodeExceptionCloneAsResultCodeException) {
  omu::InvalidResultException original("check", 3, omu::errInvalidState, u"'x' failed ");
  original.SetNested(omu::SystemException("sys", 4, omu::errWaitAbandoned));
  // The caller owns what Clone returns, hence the unique_ptr around it.
  std::unique_ptr<omu::Exception> clone(original.Clone());
  EXPECT_STREQ("ResultCodeException", clone->what());
  EXPECT_EQ(nullptr, dynamic_cast<omu::InvalidResultException*>(clone.get()));
  const auto* result = dynamic_cast<omu::ResultCodeException*>(clone.get());
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(omu::errInvalidState, result->GetCode());
  EXPECT_EQ(u"'x' failed ", U(result->GetMessage()));
  EXPECT_STREQ("check", result->GetFile());
  ASSERT_NE(nullptr, result->GetNested());
  // The cast relies on the cause, given as a SystemException, still being at least a
  // ResultCodeException after it was copied.
  EXPECT_EQ(omu::errWaitAbandoned,
            static_cast<const omu::ResultCodeException*>(result->GetNested())->GetCode());
}

// In contrast to the result code subclasses, these classes come back from Clone as themselves.
TEST(ExceptionClone, RuntimeErrorAndContractTypesKeepTheirClass) {
  const omu::RuntimeError runtime("f", 1, u"m");
  std::unique_ptr<omu::Exception> clone(runtime.Clone());
  EXPECT_NE(nullptr, dynamic_cast<omu::RuntimeError*>(clone.get()));
  const omu::contract::EnsureViolation ensure("f", 1, u"m");
  clone.reset(ensure.Clone());
  EXPECT_NE(nullptr, dynamic_cast<omu::contract::EnsureViolation*>(clone.get()));
}

// Rethrow throws a copy typed by the class that implements it, so an InvalidArgumentException
// arrives as its base with code and message intact. The subclass handler has to come first: after
// the base handler it could not be reached, and a change of type would go unnoticed.
TEST(ExceptionRethrow, ThrowsTheCopyOfTheSupplyingClass) {
  const omu::InvalidArgumentException argument("f", 2, u"bad");
  try {
    argument.Rethrow();
    ADD_FAILURE() << "Rethrow returned";
  } catch (const omu::InvalidArgumentException&) {
    ADD_FAILURE() << "rethrown as the subclass";
  } catch (const omu::ResultCodeException& e) {
    EXPECT_EQ(omu::errInvalidArgument, e.GetCode());
    EXPECT_EQ(u"bad", U(e.GetMessage()));
  }
  const omu::RuntimeError runtime("f", 1, u"m");
  EXPECT_THROW(runtime.Rethrow(), omu::RuntimeError);
}

}  // namespace
