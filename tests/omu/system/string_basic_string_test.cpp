/*
 * Checks a string template that keeps short text in an inline buffer and longer text in a buffer
 * from a pluggable allocator. The typed tests run for char and char16_t, and their fixture owns a
 * counting allocator from which they read live buffers, bytes, references and forced failures.
 * Expected text is built from ASCII by Text, while Content reads the string back and checks its
 * terminator on the way. Expected capacities follow one growth rule: the larger of twice the old
 * capacity and the size needed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "omu/types/basic_string.h"
#include "support/counting_allocator.h"
#include "support/expect_thrown.h"

namespace {

using omu::types::basic_string_t;
using test_support::CountingAllocator;

// Widens byte by byte, so one literal serves both character types. This holds only for ASCII,
// where one byte is one character in either type.
template <class C>
std::basic_string<C> Text(const std::string& ascii) {
  return std::basic_string<C>(ascii.begin(), ascii.end());
}

// The terminator check is a non-fatal expectation, so the characters are still returned and
// compared when it fails. Copying by size keeps any zero characters inside the text.
template <class C>
std::basic_string<C> Content(const basic_string_t<C>& s) {
  EXPECT_EQ(s.c_str()[s.size()], C()) << "missing terminator";
  return std::basic_string<C>(s.data(), s.size());
}

// The allocator is a fixture member and so outlives the strings a test body creates as locals,
// which still need it when they are destroyed.
template <class C>
class BasicStringTest : public ::testing::Test {
 protected:
  using String = basic_string_t<C>;
  // Inline capacity and the capacity of the first heap buffer.
  static constexpr std::size_t kInline = sizeof(C) == 1 ? 15 : 7;
  // Comes to 30 for char and 14 for char16_t. Capacities leave out the terminator, which is why
  // the byte counts below add one character.
  static constexpr std::size_t kFirstHeap = 2 * kInline;

  // Goes through the zero-terminated constructor, so text with a zero inside would be cut there.
  String Make(const std::string& ascii) { return String(Text<C>(ascii).c_str(), Alloc()); }
  // Every call wraps the same counting allocator, so strings made by one test compare as having
  // equal allocators.
  omu::Allocator<C> Alloc() { return omu::Allocator<C>(&allocator_); }

  CountingAllocator allocator_;
};

using CharTypes = ::testing::Types<char, char16_t>;
// The fixture is a template, so the typed tests must reach its members through this-> or
// TestFixture::.
TYPED_TEST_SUITE(BasicStringTest, CharTypes);

TYPED_TEST(BasicStringTest, NewStringIsEmptyAndInline) {
  typename TestFixture::String s(this->Alloc());
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.capacity(), TestFixture::kInline);
  EXPECT_EQ(Content(s), Text<TypeParam>(""));
  // The cast gives the null a character pointer type, which selects the text constructor; null
  // there means empty text.
  typename TestFixture::String null(static_cast<const TypeParam*>(nullptr), this->Alloc());
  EXPECT_TRUE(null.empty());
  EXPECT_EQ(this->allocator_.allocs(), 0);
}

TYPED_TEST(BasicStringTest, AppendingPastTheInlineBufferDoublesTheCapacity) {
  typename TestFixture::String s(this->Alloc());
  std::basic_string<TypeParam> expected;
  // Fills the inline buffer to the last character, 15 or 7 of them, which must not allocate. The
  // one pushed after the loop is the first to need the heap.
  for (std::size_t i = 0; i < TestFixture::kInline; ++i) {
    s.push_back(TypeParam('a' + i % 26));
    expected.push_back(TypeParam('a' + i % 26));
  }
  EXPECT_EQ(s.capacity(), TestFixture::kInline);
  EXPECT_EQ(this->allocator_.allocs(), 0);
  s.push_back(TypeParam('!'));
  expected.push_back(TypeParam('!'));
  EXPECT_EQ(s.capacity(), TestFixture::kFirstHeap);
  EXPECT_EQ(this->allocator_.allocs(), 1);
  // One block of 31 bytes for char, or 15 two-byte units, 30 bytes, for char16_t.
  EXPECT_EQ(this->allocator_.live_bytes(), (TestFixture::kFirstHeap + 1) * sizeof(TypeParam));
  EXPECT_EQ(Content(s), expected);
}

// The first append needs 3 + 40 = 43 characters, more than 30 or 14, so the capacity becomes
// exactly 43. The second needs 44, less than twice 43, so it becomes 86.
TYPED_TEST(BasicStringTest, GrowthTakesTheNeededSizeWhenMoreThanDouble) {
  auto s = this->Make("abc");
  const std::string more(40, 'x');
  s.append(Text<TypeParam>(more).c_str(), more.size());
  EXPECT_EQ(s.capacity(), 43u);
  s.append(Text<TypeParam>("y").c_str(), 1);
  EXPECT_EQ(s.capacity(), 86u);
  EXPECT_EQ(Content(s), Text<TypeParam>("abc" + more + "y"));
  // One live buffer after two growths means the earlier one was given back.
  EXPECT_EQ(this->allocator_.live(), 1);
}

TYPED_TEST(BasicStringTest, CopyStaysInlineWhenItFitsAndSharesTheAllocator) {
  auto source = this->Make("short");
  typename TestFixture::String copy(source);
  EXPECT_EQ(Content(copy), Text<TypeParam>("short"));
  EXPECT_EQ(copy.capacity(), TestFixture::kInline);
  EXPECT_EQ(copy.get_allocator(), source.get_allocator());
  EXPECT_EQ(this->allocator_.allocs(), 0);
}

// The source holds 20 or 12 characters. Its copy gets the doubled inline capacity, 30 or 14, and
// not a buffer cut to its length.
TYPED_TEST(BasicStringTest, CopyOfALongerStringGetsTheGrowthCapacity) {
  const std::string text(TestFixture::kInline + 5, 'q');
  auto source = this->Make(text);
  typename TestFixture::String copy(source);
  EXPECT_EQ(copy.capacity(), TestFixture::kFirstHeap);
  EXPECT_EQ(Content(copy), Text<TypeParam>(text));
}

TEST(NarrowStringTest, CopyOfTwentyCharactersHasCapacityThirty) {
  omu::types::string_t source("abcdefghijklmnopqrst");
  omu::types::string_t copy(source);
  EXPECT_EQ(copy.capacity(), 30u);
  EXPECT_EQ(std::string(copy.c_str()), "abcdefghijklmnopqrst");
}

// Every case runs through the zero-terminated and the range form of assign. The string is rebuilt
// in between, since the first form has already replaced its content.
TYPED_TEST(BasicStringTest, AssignReplacesTheWholeContent) {
  struct Case {
    std::string before;
    std::string assigned;
  };
  // The rows go from short to long, long to short, and to empty. The 13 digits fit inline for char
  // but need the heap for char16_t.
  const Case cases[] = {
      {"abc", "a much longer text than the old one"},
      {"a much longer text than the old one", "abc"},
      {"0123456789012", "ab"},
      {"old", ""},
  };
  for (const Case& c : cases) {
    auto s = this->Make(c.before);
    const auto assigned = Text<TypeParam>(c.assigned);
    s.assign(assigned.c_str());
    EXPECT_EQ(Content(s), assigned);
    s = this->Make(c.before);
    s.assign(assigned.data(), assigned.data() + assigned.size());
    EXPECT_EQ(Content(s), assigned);
  }
}

TYPED_TEST(BasicStringTest, AssignOfNullGivesEmptyAndOfAPartOfItselfWorks) {
  auto s = this->Make("keep the middle part");
  s.assign(static_cast<const TypeParam*>(nullptr));
  EXPECT_TRUE(s.empty());
  s = this->Make("keep the middle part");
  // The source range lies inside the string's own buffer: offset 5 skips "keep " and 10 characters
  // cover "the middle". The copy has to cope with source and target overlapping.
  s.assign(s.data() + 5, 10);
  EXPECT_EQ(Content(s), Text<TypeParam>("the middle"));
}

TYPED_TEST(BasicStringTest, CopyAssignmentWithEqualAllocatorsCopiesTheCharacters) {
  auto target = this->Make("target with a heap buffer!!");
  const auto source = this->Make("source");
  target = source;
  EXPECT_EQ(Content(target), Text<TypeParam>("source"));
  EXPECT_EQ(target.get_allocator().GetAllocator(), &this->allocator_);
  // Assigning through this reference makes source and target the same object, whose content must
  // survive.
  const auto& self = target;
  target = self;
  EXPECT_EQ(Content(target), Text<TypeParam>("source"));
}

// Assignment takes over the source's allocator, so the old buffer must go back to the allocator it
// came from before that one is let go.
TYPED_TEST(BasicStringTest, CopyAssignmentFromAnotherAllocatorTakesThatAllocator) {
  CountingAllocator other;
  {
    // The inner scope destroys both strings before the counters of the other allocator are read.
    auto target = this->Make("target with a heap buffer!!");
    const typename TestFixture::String source(Text<TypeParam>("from the other allocator").c_str(),
                                              omu::Allocator<TypeParam>(&other));
    target = source;
    EXPECT_EQ(Content(target), Text<TypeParam>("from the other allocator"));
    EXPECT_EQ(target.get_allocator().GetAllocator(), &other);
    EXPECT_EQ(this->allocator_.live(), 0) << "the old buffer goes back to its allocator";
    EXPECT_EQ(this->allocator_.refs(), 0);
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(other.refs(), 0);
}

// The appended characters lie in the very buffer that growth replaces, so they must be copied
// before that buffer is freed.
TYPED_TEST(BasicStringTest, AppendingAStringToItselfDoublesIt) {
  // "abc" starts inline and moves to the heap while doubling through 6, 12, 24 and 48 characters;
  // the other start, 18 or 10 characters long, is on the heap from the beginning.
  for (const std::string& start : {std::string("abc"), std::string(TestFixture::kInline + 3, 'z')}) {
    auto s = this->Make(start);
    std::string expected = start;
    for (int i = 0; i < 4; ++i) {
      s.append(s.data(), s.size());
      expected += expected;
      EXPECT_EQ(Content(s), Text<TypeParam>(expected));
    }
    s.append(s);
    expected += expected;
    EXPECT_EQ(Content(s), Text<TypeParam>(expected));
  }
}

TYPED_TEST(BasicStringTest, SwapExchangesContentsAndAllocatorsInEveryLayout) {
  const std::string shortText = "tiny";
  const std::string longText(TestFixture::kInline * 3, 'L');
  // Covers inline with inline, inline with heap, heap with inline, and heap with heap. Inline
  // characters have to be copied across, while a heap buffer can change hands by its pointer.
  const std::pair<std::string, std::string> layouts[] = {
      {shortText, "abc"}, {shortText, longText}, {longText, shortText}, {longText, longText + "2"}};
  CountingAllocator other;
  for (const auto& [a, b] : layouts) {
    auto first = this->Make(a);
    // Held by pointer so that it can be destroyed while the first string lives on.
    auto second = std::make_unique<typename TestFixture::String>(Text<TypeParam>(b).c_str(),
                                                                 omu::Allocator<TypeParam>(&other));
    first.swap(*second);
    EXPECT_EQ(Content(first), Text<TypeParam>(b));
    EXPECT_EQ(Content(*second), Text<TypeParam>(a));
    EXPECT_EQ(first.get_allocator().GetAllocator(), &other);
    EXPECT_EQ(second->get_allocator().GetAllocator(), &this->allocator_);
    // With the partner gone, the append shows that the first string kept no pointer into it, for
    // example to its inline buffer.
    second.reset();
    first.append(Text<TypeParam>("+").c_str(), 1);
    EXPECT_EQ(Content(first), Text<TypeParam>(b + "+"));
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(this->allocator_.live(), 0);
}

// A moved-from string must be empty and still take a new value, which is more than C++ in general
// asks of moved-from objects.
TYPED_TEST(BasicStringTest, MoveLeavesTheSourceValid) {
  auto source = this->Make(std::string(TestFixture::kInline + 1, 'm'));
  typename TestFixture::String moved(std::move(source));
  EXPECT_EQ(Content(moved), Text<TypeParam>(std::string(TestFixture::kInline + 1, 'm')));
  EXPECT_TRUE(source.empty());
  source = this->Make("again");
  EXPECT_EQ(Content(source), Text<TypeParam>("again"));
}

TYPED_TEST(BasicStringTest, ResizeGrowsWithTheFillCharacterAndShrinks) {
  auto s = this->Make("ab");
  s.resize(5, TypeParam('-'));
  EXPECT_EQ(Content(s), Text<TypeParam>("ab---"));
  s.resize(1, TypeParam('-'));
  EXPECT_EQ(Content(s), Text<TypeParam>("a"));
  // Grows from one character to 17 or 9, so the fill also crosses from the inline buffer to the
  // heap.
  s.resize(TestFixture::kInline + 2, TypeParam('.'));
  EXPECT_EQ(Content(s), Text<TypeParam>("a" + std::string(TestFixture::kInline + 1, '.')));
}

TYPED_TEST(BasicStringTest, ReserveExtraKeepsTheContent) {
  auto s = this->Make("content");
  // The argument counts characters beyond the current size. "content" has 7, so this asks for
  // exactly the inline capacity and must not grow; the next call needs 7 + 100 = 107, more than
  // double, and gets just that.
  s.reserve_extra(TestFixture::kInline - 7);
  EXPECT_EQ(s.capacity(), TestFixture::kInline);
  s.reserve_extra(100);
  EXPECT_EQ(s.capacity(), 107u);
  EXPECT_EQ(Content(s), Text<TypeParam>("content"));
}

// The argument here is the new size itself, not an amount to add. Callers may count on the old
// characters only while that size fits the current capacity.
TYPED_TEST(BasicStringTest, ResizeExtraAtKeepsContentOnlyWithinTheCapacity) {
  auto s = this->Make("abcdef");
  s.resize_extra_at(3);
  EXPECT_EQ(Content(s), Text<TypeParam>("abc"));
  s.resize_extra_at(TestFixture::kInline);
  EXPECT_EQ(s.size(), TestFixture::kInline);
  EXPECT_EQ(Content(s).substr(0, 3), Text<TypeParam>("abc"));
  // One character past the capacity brings a new buffer. The checks after it cover size, capacity
  // and terminator but no characters, since the old content need not be carried over.
  s.resize_extra_at(TestFixture::kInline + 1);
  EXPECT_EQ(s.capacity(), TestFixture::kFirstHeap);
  EXPECT_EQ(s.size(), TestFixture::kInline + 1);
  EXPECT_EQ(s.c_str()[s.size()], TypeParam());
  s.resize_extra_at(100);
  EXPECT_EQ(s.capacity(), 100u);
  EXPECT_EQ(this->allocator_.live(), 1);
}

// A requested capacity is taken as it is, without doubling: 100 characters plus the terminator
// make 101 units. A request of 3 fits inline and adds no buffer.
TYPED_TEST(BasicStringTest, CapacityConstructorTakesExactlyTheBufferAsked) {
  typename TestFixture::String big(this->Alloc(), 100);
  EXPECT_TRUE(big.empty());
  EXPECT_EQ(big.capacity(), 100u);
  EXPECT_EQ(this->allocator_.live_bytes(), 101 * sizeof(TypeParam));
  typename TestFixture::String small(this->Alloc(), 3);
  EXPECT_EQ(small.capacity(), TestFixture::kInline);
  EXPECT_EQ(this->allocator_.live(), 1);
}

TYPED_TEST(BasicStringTest, FillConstructorRepeatsTheCharacter) {
  typename TestFixture::String blanks(20, TypeParam(' '), this->Alloc());
  EXPECT_EQ(Content(blanks), Text<TypeParam>(std::string(20, ' ')));
}

TYPED_TEST(BasicStringTest, DestructionFreesTheBufferAndReleasesTheAllocator) {
  {
    auto s = this->Make(std::string(50, 'd'));
    EXPECT_EQ(this->allocator_.live(), 1);
    // The string itself holds the one reference; those of the temporary wrappers used to build it
    // are already gone.
    EXPECT_EQ(this->allocator_.refs(), 1);
  }
  EXPECT_EQ(this->allocator_.live(), 0);
  EXPECT_EQ(this->allocator_.refs(), 0);
}

// The new buffer must be obtained before the old content is touched, so a failed request leaves
// the string as it was. One armed failure serves one request, hence the second arming before
// assign.
TYPED_TEST(BasicStringTest, AllocationFailureKeepsTheContent) {
  auto s = this->Make("kept");
  this->allocator_.FailNextAllocations(1);
  const std::string more(40, 'x');
  EXPECT_THROW(s.append(Text<TypeParam>(more).c_str(), more.size()), std::bad_alloc);
  EXPECT_EQ(Content(s), Text<TypeParam>("kept"));
  this->allocator_.FailNextAllocations(1);
  EXPECT_THROW(s.assign(Text<TypeParam>(more).c_str()), std::bad_alloc);
  EXPECT_EQ(Content(s), Text<TypeParam>("kept"));
}

TYPED_TEST(BasicStringTest, RequestsReachingTheSizeLimitThrowLengthErrors) {
  using String = typename TestFixture::String;
  // The smallest size that is refused. With "abc" in the string, asking for limit - 3 more
  // characters lands exactly on it.
  const std::size_t limit = String::kSizeLimit;
  struct Case {
    const char* text;
    std::function<void(String&)> request;
  };
  // The text names the function whose check fired. A fill of limit + 1 is stopped by the
  // constructor's own check, while a fill of exactly limit passes that one and is refused by
  // reserve_extra().
  const Case cases[] = {
      {"omu::basic_string_t::reserve_extra()", [&](String& s) { s.reserve_extra(limit - s.size()); }},
      {"omu::basic_string_t::reserve_extra()", [&](String& s) { s.resize(limit); }},
      {"omu::basic_string_t::reserve_extra()", [&](String& s) { s.append(limit - s.size(), TypeParam(' ')); }},
      {"omu::basic_string_t::resize_extra_at", [&](String& s) { s.resize_extra_at(limit); }},
      {"omu::basic_string_t fill constructor", [&](String&) { String(limit + 1, TypeParam(' ')); }},
      {"omu::basic_string_t::reserve_extra()", [&](String&) { String(limit, TypeParam(' ')); }},
  };
  for (const Case& c : cases) {
    auto s = this->Make("abc");
    SCOPED_TRACE(c.text);
    test_support::ExpectThrown<std::length_error>([&] { c.request(s); },
                                                  [&](const auto& e) { EXPECT_STREQ(e.what(), c.text); });
    EXPECT_EQ(Content(s), Text<TypeParam>("abc"));
  }
  // "abc" fits inline, so a count of zero shows the length checks run before the allocator is
  // asked.
  EXPECT_EQ(this->allocator_.allocs(), 0);
}

// One step below the refused sizes the request must reach the allocator. The armed failure answers
// it, so no huge block is asked of the system, and bad_alloc in place of length_error tells the
// two paths apart.
TYPED_TEST(BasicStringTest, TheLargestSizeIsStillAnAllocationRequest) {
  auto s = this->Make("abc");
  this->allocator_.FailNextAllocations(1);
  EXPECT_THROW(s.reserve_extra(TestFixture::String::kMaxSize - s.size()), std::bad_alloc);
  EXPECT_EQ(this->allocator_.failures(), 1);
}

// Order is by the first differing character, and a string that is the start of another comes
// before it.
TYPED_TEST(BasicStringTest, ComparesByCharacters) {
  EXPECT_EQ(this->Make("abc"), this->Make("abc"));
  EXPECT_NE(this->Make("abc"), this->Make("abcd"));
  EXPECT_LT(this->Make("abc"), this->Make("abd"));
  EXPECT_LT(this->Make("ab"), this->Make("abc"));
  EXPECT_TRUE(this->Make("x") == Text<TypeParam>("x").c_str());
}

// The text has 12 characters, more than the 7 that fit inline, so both the string and its growth
// to 24 need heap memory while the allocator pointer is null.
TEST(StringProcessHeapTest, WorksWithoutAnAllocator) {
  omu::types::u16string_t s(u"process heap");
  s.append(s);
  EXPECT_EQ(std::u16string(s.c_str()), u"process heapprocess heap");
  EXPECT_EQ(s.get_allocator().GetAllocator(), nullptr);
}

}  // namespace
