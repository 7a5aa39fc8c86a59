// The helpers every storage shares: the two name-buffer protocols and the rule
// by which a value read is delivered into the caller's variant.
#include <gtest/gtest.h>

#include <cstring>

#include "omu/serialization/storage/name_buffer.h"
#include "omu/serialization/storage/value_store.h"

namespace {

using omu::uint32;
using omu::types::variant_t;
namespace vt = omu::types;

// One call and what it must leave behind. size goes in and sizeAfter is what the helper has made
// of it.
struct NameCase {
  const char* name;
  bool bounded;        // the bounded-copy protocol, else the size query
  bool nullBuffer;
  uint32 size;
  omu::result_t result;
  uint32 sizeAfter;
  const char* copied;  // null: nothing checked
};

class NameBuffer : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameBuffer, FollowsItsProtocol) {
  const NameCase& c = GetParam();
  char buffer[16];
  // The filler is not zero, so the string comparison below can succeed only if the helper wrote
  // the terminator itself.
  std::memset(buffer, 'x', sizeof(buffer));
  uint32 size = c.size;
  const char* text = "root";
  // The length 4 is passed without the terminator, which is why a null buffer makes the size query
  // answer 5.
  const omu::result_t result =
      c.bounded ? omu::storage::CopyNameBounded(text, 4, c.nullBuffer ? nullptr : buffer, &size)
                : omu::storage::CopyNameSizeQuery(text, 4, c.nullBuffer ? nullptr : buffer, &size);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(size, c.sizeAfter);
  if (c.copied) {
    EXPECT_STREQ(buffer, c.copied);
  }
}

// With size 3 both protocols copy two characters and a terminator, "ro". The size query calls that
// success and sets size to the 2 characters copied; the bounded copy returns errBufferTooSmall and
// leaves size at 3. The bounded copy also refuses a null buffer and a size of 0, without changing
// size.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameBuffer,
    ::testing::Values(NameCase{"QueryNullBufferGivesLengthPlusOne", false, true, 0, omu::sOk, 5, nullptr},
                      NameCase{"QueryFits", false, false, 16, omu::sOk, 4, "root"},
                      NameCase{"QueryCutIsStillSuccess", false, false, 3, omu::sOk, 2, "ro"},
                      NameCase{"BoundedFits", true, false, 16, omu::sOk, 16, "root"},
                      NameCase{"BoundedCut", true, false, 3, omu::errBufferTooSmall, 3, "ro"},
                      NameCase{"BoundedNullBuffer", true, true, 3, omu::errInvalidArgument, 3, nullptr},
                      NameCase{"BoundedZeroSize", true, false, 0, omu::errInvalidArgument, 0, nullptr}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(ValueStore, ReferenceTagStoresThroughThePointerAndKeepsTheTag) {
  uint32 field = 0;
  variant_t target;
  // The variant now refers to field and holds no value of its own. Its tag fixes the wanted type,
  // so the stored int64 has to be converted to a uint32.
  target.assign_ref(vt::vtUInt32, &field);
  variant_t stored;
  stored.assign(static_cast<omu::int64>(12));
  ASSERT_EQ(omu::storage::StoreReadValue(&target, stored), omu::sOk);
  EXPECT_EQ(field, 12u);
  EXPECT_EQ(target.tag(), vt::vtByRef | vt::vtUInt32);
}

TEST(ValueStore, HeldTagIsReplacedByTheConvertedValue) {
  variant_t target;
  // The value false only serves to give the target a bool tag, which decides the conversion: the
  // stored 3 becomes true and not a number.
  target.assign(false);
  variant_t stored;
  stored.assign(static_cast<uint32>(3));
  ASSERT_EQ(omu::storage::StoreReadValue(&target, stored), omu::sOk);
  ASSERT_EQ(target.tag(), vt::vtBool);
  EXPECT_TRUE(target.as<bool>());
}

TEST(ValueStore, EmptyTargetTakesTheStoredValue) {
  // An empty variant asks for no type, so nothing is converted and the stored tag is taken over.
  variant_t target;
  variant_t stored;
  stored.assign(u"text");
  ASSERT_EQ(omu::storage::StoreReadValue(&target, stored), omu::sOk);
  ASSERT_EQ(target.tag(), vt::vtU16String);
}

TEST(ValueStore, StringsConvertBetweenNarrowAndUtf16) {
  vt::string_t field;
  variant_t target;
  target.assign_ref(vt::vtString, &field);
  variant_t stored;
  // U+00E9 is one UTF-16 unit but the two bytes C3 A9 in UTF-8, so four units become five bytes.
  stored.assign(u"caf\u00e9");
  ASSERT_EQ(omu::storage::StoreReadValue(&target, stored), omu::sOk);
  EXPECT_EQ(field, vt::string_t("caf\xc3\xa9"));
}

TEST(ValueStore, ByteRangeMustHaveTheStoredLength) {
  unsigned char bytes[4] = {};
  variant_t target;
  // Assigning two pointers makes the variant a view of the caller's array, so the value read is
  // written straight into bytes.
  target.assign(bytes, bytes + sizeof(bytes));
  vt::byte_vector_t stored(4);
  stored[2] = 7;
  variant_t value;
  value.assign(stored);
  ASSERT_EQ(omu::storage::StoreReadValue(&target, value), omu::sOk);
  EXPECT_EQ(bytes[2], 7);
  // Three bytes for a range of four are refused; the range is not filled in part.
  value.assign(vt::byte_vector_t(3));
  EXPECT_EQ(omu::storage::StoreReadValue(&target, value), omu::errUnspecified);
}

TEST(ValueStore, UnconvertibleValueLeavesTheTargetAlone) {
  uint32 field = 5;
  variant_t target;
  target.assign_ref(vt::vtUInt32, &field);
  variant_t stored;
  // The text looks like a number, but strings are not parsed into numbers. The failure must show
  // before anything is written, so field keeps its 5.
  stored.assign("12");
  EXPECT_EQ(omu::storage::StoreReadValue(&target, stored), omu::errInvalidType);
  EXPECT_EQ(field, 5u);
}

}  // namespace
