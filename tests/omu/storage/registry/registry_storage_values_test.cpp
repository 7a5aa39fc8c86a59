/*
 * Exercises the mapping between typed variants and Windows registry values through two views of
 * one key: the storage node under test and a raw handle used to plant or inspect data behind the
 * node's back. A read is steered by the tag the variant carries beforehand: a concrete tag asks
 * for a conversion, an empty one accepts the stored type, and a reference tag fills a variable of
 * the caller. Tests therefore prepare the variant first, read next, and then check result code,
 * tag and content. Both views are opened afresh for each test.
 */
#include <cstring>
#include <string>

#include "../angle_text_converter.h"
#include "registry_fixture.h"

namespace {

using omu::result_t;
using omu::uint32;
using omu::types::variant_t;
namespace vt = omu::types;

// Gives the number of bytes to compare for a scalar tag. The default of 8 serves the 64-bit
// integers, the date and the double; strings, byte vectors and booleans must be compared
// elsewhere, as the switch in the round-trip test does.
std::size_t WidthOf(uint32 tag) {
  switch (tag) {
    case vt::vtInt8:
    case vt::vtUInt8: return 1;
    case vt::vtInt16:
    case vt::vtUInt16: return 2;
    case vt::vtInt32:
    case vt::vtUInt32: return 4;
    default: return 8;
  }
}

class RegistryValues : public regfix::RegistryTest {
 protected:
  // Root() has to come first: RegOpenKeyExA opens an existing key and does not create one.
  void SetUp() override {
    node_ = Root();
    ASSERT_TRUE(node_);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ZulTest", 0, KEY_ALL_ACCESS, &key_));
  }
  void TearDown() override { RegCloseKey(key_); }

  // Raw registry values, written past the storage.
  void Raw(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size));
  }
  // Stores the terminating null too, because the size of a REG_SZ value counts it: "12" is written
  // as 3 bytes.
  void RawText(const char* name, const char* text) {
    Raw(name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
  }
  DWORD TypeOf(const char* name) {
    DWORD type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, name, nullptr, &type, nullptr, nullptr));
    return type;
  }
  result_t Read(const char* name, variant_t* value) { return node_->GetValue(name, value, 0); }
  // Sets the tag before reading, since the tag selects the conversion. Use plain Read when the
  // variant's earlier content matters, as in the check that a failed read keeps 9.0.
  result_t ReadAs(const char* name, uint32 tag, variant_t* value) {
    value->set_default(tag);
    return Read(name, value);
  }

  omu::objptr_t<omu::IStorage> node_;
  HKEY key_ = nullptr;
};

// Each row is written through the node, its registry type is checked through the raw handle, and
// it is then read back under the same tag and compared.
TEST_F(RegistryValues, EveryTagIsWrittenAsItsRegistryTypeAndReadBack) {
  variant_t v;
  const vt::string_t text("narrow");
  const vt::u16string_t wide(u"wide \u00e9");
  vt::byte_vector_t bytes;
  for (unsigned char c : {1, 2, 3}) bytes.push_back(c);
  const unsigned char range[] = {9, 8, 7, 6, 5};
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; the sample values are passed in as
    // arguments instead. This signature also fixes what the generic auto parameters deduce to.
    void (*fill)(variant_t&, const vt::string_t&, const vt::u16string_t&, const vt::byte_vector_t&,
                 const unsigned char*);
    DWORD type;
  } cases[] = {
      {"bool", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(true); }, REG_DWORD},
      {"i8", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::int8{-5}); }, REG_DWORD},
      {"i16", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::int16{-300}); }, REG_DWORD},
      {"i32", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::int32{-70000}); }, REG_DWORD},
      {"i64", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::int64{-5000000000LL}); }, REG_QWORD},
      {"u8", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::uint8{200}); }, REG_DWORD},
      {"u16", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::uint16{60000}); }, REG_DWORD},
      {"u32", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(uint32{4000000000u}); }, REG_DWORD},
      {"u64", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(omu::uint64{1} << 63); }, REG_QWORD},
      {"when", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign_datetime(133000000000000000ULL); }, REG_QWORD},
      {"real", [](variant_t& x, auto&, auto&, auto&, auto) { x.assign(2.5); }, REG_BINARY},
      {"text", [](variant_t& x, auto& t, auto&, auto&, auto) { x.assign(t); }, REG_SZ},
      {"wide", [](variant_t& x, auto&, auto& w, auto&, auto) { x.assign(w); }, REG_SZ},
      {"bytes", [](variant_t& x, auto&, auto&, auto& b, auto) { x.assign(b); }, REG_BINARY},
      {"range", [](variant_t& x, auto&, auto&, auto&, auto r) { x.assign(r, r + 5); }, REG_BINARY},
  };
  for (const auto& c : cases) {
    c.fill(v, text, wide, bytes, range);
    ASSERT_EQ(omu::sOk, node_->SetValue(c.name, &v, 0)) << c.name;
    EXPECT_EQ(c.type, TypeOf(c.name)) << c.name;
    variant_t back;
    // A byte range points into memory of the caller, and a fresh variant has none to offer, so
    // ranges are read back as byte vectors.
    back.set_default(v.tag() == vt::vtByteRange ? vt::vtByteVector : v.tag());
    ASSERT_EQ(omu::sOk, Read(c.name, &back)) << c.name;
    variant_t expected;
    // The expected value is rebuilt as a vector for the same reason; otherwise the tag comparison
    // below would fail for the "range" row.
    if (v.tag() == vt::vtByteRange) {
      vt::byte_vector_t copy;
      copy.assign(range, range + 5);
      expected.assign(copy);
    } else {
      expected = v;
    }
    EXPECT_EQ(expected.tag(), back.tag()) << c.name;
    switch (expected.tag()) {
      case vt::vtString: EXPECT_EQ(expected.as<vt::string_t>(), back.as<vt::string_t>()); break;
      case vt::vtU16String: EXPECT_EQ(expected.as<vt::u16string_t>(), back.as<vt::u16string_t>()); break;
      case vt::vtByteVector: EXPECT_EQ(expected.as<vt::byte_vector_t>(), back.as<vt::byte_vector_t>()); break;
      case vt::vtBool: EXPECT_EQ(expected.as<bool>(), back.as<bool>()) << c.name; break;
      // Compares just the bytes that belong to the type: 2 for "i16", 8 for "real".
      default: EXPECT_EQ(0, std::memcmp(expected.value_ptr(), back.value_ptr(), WidthOf(expected.tag()))) << c.name;
    }
  }
  // Looks at the stored DWORD itself: -300 must be sign-extended to 0xFFFFFED4, not stored as
  // 0x0000FED4. The round trip above could not tell these apart, as it compares two bytes. On
  // input, size is the capacity of the buffer.
  DWORD sign = 0, size = 4;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key_, "i16", nullptr, nullptr, reinterpret_cast<BYTE*>(&sign), &size));
  EXPECT_EQ(static_cast<DWORD>(-300), sign);

  // These tags have no registry form: the write reports success, yet the query after the loop
  // finds that no value was created.
  for (uint32 nothing : {vt::vtEmpty, vt::vtNull, vt::vtObject, vt::vtRecord}) {
    variant_t none;
    none.set_default(nothing);
    EXPECT_EQ(omu::sOk, node_->SetValue("nothing", &none, 0));
  }
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key_, "nothing", nullptr, nullptr, nullptr, nullptr));
}

// With a reference tag the variant holds the address of a variable: SetValue reads through it, and
// GetValue stores into it while the variant keeps its reference tag.
TEST_F(RegistryValues, ReferenceTagsWriteAndFillTheCallersValue) {
  omu::int16 small = -2;
  variant_t ref;
  ref.assign_ref(vt::vtInt16, &small);
  ASSERT_EQ(omu::sOk, node_->SetValue("small", &ref, 0));
  uint32 number = 0;
  variant_t into;
  into.assign_ref(vt::vtUInt32, &number);
  ASSERT_EQ(omu::sOk, Read("small", &into));
  // The int16 -2 was sign-extended on writing, so an unsigned read of the same DWORD gives
  // 4294967294.
  EXPECT_EQ(0xFFFFFFFEu, number);
  EXPECT_EQ(vt::vtByRef | vt::vtUInt32, into.tag());

  RawText("twelve", "12");
  variant_t twelve;
  twelve.assign_ref(vt::vtUInt32, &number);
  ASSERT_EQ(omu::sOk, Read("twelve", &twelve));
  EXPECT_EQ(12u, number);
  // Pins the numeric value of the combined tag, which the symbolic comparison above would not
  // notice changing.
  EXPECT_EQ(0x4009u, twelve.tag());

  vt::string_t text("old");
  variant_t textRef;
  textRef.assign_ref(vt::vtString, &text);
  ASSERT_EQ(omu::sOk, Read("twelve", &textRef));
  EXPECT_EQ(vt::string_t("12"), text);

  variant_t untyped;
  // A reference without a type leaves the read no way to know what to store, so it is refused even
  // though the address is valid.
  untyped.assign_ref(vt::vtEmpty, &number);
  EXPECT_EQ(omu::errInvalidArgument, Read("twelve", &untyped));
  EXPECT_EQ(omu::errInvalidArgument, node_->GetValue("twelve", nullptr, 0));
  EXPECT_EQ(omu::errInvalidArgument, node_->GetValue(static_cast<const char*>(nullptr), &twelve, 0));
  EXPECT_EQ(omu::errInvalidArgument, node_->SetValue(nullptr, &twelve, 0));
}

// The table pairs stored values with requested number types. Texts may have blanks around the
// number, but trailing letters, an empty text or a number too large for the type give
// errInvalidType.
TEST_F(RegistryValues, NumbersAreReadFromRegistryNumbersAndNumericTexts) {
  RawText("text42", "42");
  RawText("negative", " -7 ");
  RawText("letters", "forty-two");
  RawText("suffix", "42abc");
  RawText("huge", "99999999999");
  RawText("empty", "");
  // 2^32 is one more than a uint32 can hold, so the 32-bit read must fail instead of returning the
  // low half, which is 0.
  const omu::uint64 big = 0x100000000ULL;
  Raw("qword", REG_QWORD, &big, 8);
  // Binary data is taken as little-endian and may be shorter or longer than the number: 01 02 03
  // gives 0x030201 as uint32, with a zero top byte, and 0x0201 as uint16, with the third byte
  // dropped.
  const unsigned char three[] = {1, 2, 3};
  Raw("three", REG_BINARY, three, 3);
  Raw("multi", REG_MULTI_SZ, "a\0\0", 3);
  // At 300 digits this fails with errBufferTooSmall, unlike "huge", whose 11 digits are read but
  // exceed uint32.
  const std::string longText(300, '1');
  RawText("long", longText.c_str());

  const struct {
    const char* name;
    uint32 tag;
    result_t result;
    omu::uint64 expected;
  } cases[] = {
      {"text42", vt::vtUInt32, omu::sOk, 42},
      {"text42", vt::vtInt64, omu::sOk, 42},
      {"negative", vt::vtInt32, omu::sOk, static_cast<uint32>(-7)},
      {"negative", vt::vtInt8, omu::sOk, static_cast<omu::uint8>(-7)},
      {"letters", vt::vtUInt32, omu::errInvalidType, 0},
      {"suffix", vt::vtUInt32, omu::errInvalidType, 0},
      {"huge", vt::vtUInt32, omu::errInvalidType, 0},
      {"huge", vt::vtUInt64, omu::sOk, 99999999999ULL},
      {"empty", vt::vtInt32, omu::errInvalidType, 0},
      {"qword", vt::vtUInt32, omu::errBufferTooSmall, 0},
      {"qword", vt::vtUInt64, omu::sOk, big},
      {"three", vt::vtUInt32, omu::sOk, 0x030201},
      {"three", vt::vtUInt16, omu::sOk, 0x0201},
      {"multi", vt::vtUInt32, omu::errInvalidType, 0},
      {"long", vt::vtUInt32, omu::errBufferTooSmall, 0},
      {"missing", vt::vtUInt32, omu::errFileNotFound, 0},
      {"three", vt::vtBool, omu::sOk, 1},
  };
  for (const auto& c : cases) {
    variant_t v;
    v.set_default(c.tag);
    EXPECT_EQ(c.result, ReadAs(c.name, c.tag, &v)) << c.name << " as " << c.tag;
    // The requested tag must survive a failed read as well, so this is checked before failures are
    // skipped.
    EXPECT_EQ(c.tag, v.tag()) << c.name;
    if (c.result != omu::sOk) continue;
    // Only as many bytes as the type has are copied into the zeroed variable, so nothing is
    // sign-extended. That is why the table expects -7 as 0xFFFFFFF9 for vtInt32 and as 0xF9 for
    // vtInt8.
    omu::uint64 got = 0;
    std::memcpy(&got, v.value_ptr(), c.tag == vt::vtInt64 || c.tag == vt::vtUInt64 ? 8
                                     : c.tag == vt::vtInt32 || c.tag == vt::vtUInt32 ? 4
                                     : c.tag == vt::vtInt16 || c.tag == vt::vtUInt16 ? 2
                                                                                      : 1);
    EXPECT_EQ(c.expected, got) << c.name << " as " << c.tag;
  }
}

// Doubles get no conversion: neither a DWORD nor the text "1.5" is accepted, and a refused read
// leaves the variant's 9.0 in place.
TEST_F(RegistryValues, DoublesNeedEightBytes) {
  const double pi = 3.25;
  Raw("real", REG_BINARY, &pi, 8);
  const uint32 four = 4;
  Raw("dword", REG_DWORD, &four, 4);
  RawText("text", "1.5");
  variant_t v;
  ASSERT_EQ(omu::sOk, ReadAs("real", vt::vtDouble, &v));
  EXPECT_EQ(3.25, v.as<double>());
  v.assign(9.0);
  EXPECT_EQ(omu::errInvalidType, Read("dword", &v));
  EXPECT_EQ(omu::errInvalidType, Read("text", &v));
  EXPECT_EQ(9.0, v.as<double>());
}

// Numbers become decimal text, a DWORD as unsigned and a QWORD as signed, which is why all bits
// set gives 4294967295 while the QWORD gives -12. Binary data is refused for both string types.
TEST_F(RegistryValues, TextsComeFromStringsAndNumbers) {
  const uint32 dword = 0xFFFFFFFFu;
  Raw("dword", REG_DWORD, &dword, 4);
  const omu::int64 qword = -12;
  Raw("qword", REG_QWORD, &qword, 8);
  // A text read copes with 1000 characters, whereas a number read rejects a text of 300.
  const std::string longText(1000, 'z');
  RawText("long", longText.c_str());
  Raw("blob", REG_BINARY, "ab", 2);

  variant_t v;
  ASSERT_EQ(omu::sOk, ReadAs("dword", vt::vtString, &v));
  EXPECT_EQ(vt::string_t("4294967295"), v.as<vt::string_t>());
  ASSERT_EQ(omu::sOk, ReadAs("qword", vt::vtU16String, &v));
  EXPECT_EQ(vt::u16string_t(u"-12"), v.as<vt::u16string_t>());
  ASSERT_EQ(omu::sOk, ReadAs("long", vt::vtString, &v));
  EXPECT_EQ(vt::string_t(longText.c_str()), v.as<vt::string_t>());
  ASSERT_EQ(omu::sOk, ReadAs("long", vt::vtU16String, &v));
  EXPECT_EQ(1000u, v.as<vt::u16string_t>().size());
  EXPECT_EQ(omu::errPlatformUnspecified, ReadAs("blob", vt::vtString, &v));
  EXPECT_EQ(omu::errPlatformUnspecified, ReadAs("blob", vt::vtU16String, &v));
}

// An empty variant receives the type that fits the stored value. The clear() calls between reads
// matter: a tag left from the previous read would request a conversion instead.
TEST_F(RegistryValues, EmptyVariantTakesTheValuesOwnType) {
  variant_t w;
  w.assign(vt::u16string_t(u"caf\u00e9"));
  ASSERT_EQ(omu::sOk, node_->SetValue("wide", &w, 0));
  // Larger than the storage's first buffer of 256 bytes, so the data cannot be fetched in one go
  // there.
  unsigned char blob[300];
  for (int i = 0; i < 300; ++i) blob[i] = static_cast<unsigned char>(i);
  Raw("blob", REG_BINARY, blob, sizeof(blob));
  const uint32 dword = 9;
  Raw("dword", REG_DWORD, &dword, 4);
  const omu::int64 qword = -1;
  Raw("qword", REG_QWORD, &qword, 8);
  // Five bytes: two letters, their terminators and the null that ends the list. All five come back
  // as characters of the wide string.
  Raw("multi", REG_MULTI_SZ, "a\0b\0\0", 5);
  // REG_NONE has no matching tag: the read succeeds and the variant stays empty, whereas a missing
  // value is an error.
  Raw("none", REG_NONE, "x", 1);

  variant_t v;
  ASSERT_EQ(omu::sOk, Read("wide", &v));
  ASSERT_EQ(vt::vtU16String, v.tag());
  EXPECT_EQ(vt::u16string_t(u"caf\u00e9"), v.as<vt::u16string_t>());
  v.clear();
  ASSERT_EQ(omu::sOk, Read("blob", &v));
  ASSERT_EQ(vt::vtByteVector, v.tag());
  ASSERT_EQ(300u, v.as<vt::byte_vector_t>().size());
  EXPECT_EQ(0, std::memcmp(blob, v.as<vt::byte_vector_t>().data(), 300));
  v.clear();
  ASSERT_EQ(omu::sOk, Read("dword", &v));
  EXPECT_EQ(vt::vtUInt32, v.tag());
  v.clear();
  ASSERT_EQ(omu::sOk, Read("qword", &v));
  EXPECT_EQ(vt::vtInt64, v.tag());
  EXPECT_EQ(-1, v.as<omu::int64>());
  v.clear();
  ASSERT_EQ(omu::sOk, Read("multi", &v));
  EXPECT_EQ(vt::u16string_t(u"a\0b\0\0", 5), v.as<vt::u16string_t>());
  v.clear();
  EXPECT_EQ(omu::sOk, Read("none", &v));
  EXPECT_EQ(vt::vtEmpty, v.tag());
  EXPECT_EQ(omu::errFileNotFound, Read("missing", &v));
}

// A range is a fixed buffer, so longer data is an error and shorter data leaves the tail alone,
// shown by the 0xEE in the last byte. A vector is resized to the data, here from 10 to 4.
TEST_F(RegistryValues, BytesFillARangeThatFitsAndResizeAVector) {
  Raw("four", REG_BINARY, "\x01\x02\x03\x04", 4);
  unsigned char target[6] = {0, 0, 0, 0, 0, 0xEE};
  variant_t range;
  range.assign(target, target + 6);
  ASSERT_EQ(omu::sOk, Read("four", &range));
  EXPECT_EQ(4, target[3]);
  EXPECT_EQ(0xEE, target[5]);
  EXPECT_EQ(target, range.as<vt::byte_range_t>().begin);
  unsigned char small[3] = {};
  range.assign(small, small + 3);
  EXPECT_EQ(omu::errBufferTooSmall, Read("four", &range));
  EXPECT_EQ(0, small[0]);

  vt::byte_vector_t bytes;
  bytes.resize(10);
  variant_t vector;
  vector.assign_ref(vt::vtByteVector, &bytes);
  ASSERT_EQ(omu::sOk, Read("four", &vector));
  EXPECT_EQ(4u, bytes.size());

  // As with writing, a tag that has no registry form is passed over with success.
  variant_t skipped;
  skipped.set_default(vt::vtRecord);
  EXPECT_EQ(omu::sOk, Read("four", &skipped));
}

TEST_F(RegistryValues, ValuesAreListedAndReadByIndex) {
  variant_t v;
  v.assign(uint32{1});
  ASSERT_EQ(omu::sOk, node_->SetValue("first", &v, 0));
  v.assign(vt::string_t("two"));
  ASSERT_EQ(omu::sOk, node_->SetValue("second", &v, 0));
  v.assign(uint32{3});
  // Registry value names ignore case, so this overwrites "first": the count stays 2 and index 0
  // reads 3.
  ASSERT_EQ(omu::sOk, node_->SetValue("FIRST", &v, 0));
  uint32 count = 0;
  ASSERT_EQ(omu::sOk, node_->GetValuesCount(&count));
  EXPECT_EQ(2u, count);
  char name[8];
  // On input the size is the capacity including the terminating null, on output the length without
  // it. "second" returns 6 but needs 7, so a capacity of 6 is too small.
  uint32 size = sizeof(name);
  ASSERT_EQ(omu::sOk, node_->GetValueName(1, name, &size));
  EXPECT_STREQ("second", name);
  EXPECT_EQ(6u, size);
  size = 6;
  EXPECT_EQ(omu::errBufferTooSmall, node_->GetValueName(1, name, &size));
  // Restores the full capacity so that the next failure can come from the index alone.
  size = sizeof(name);
  EXPECT_EQ(omu::errPlatformUnspecified, node_->GetValueName(2, name, &size));

  variant_t read;
  read.set_default(vt::vtUInt32);
  // The u suffix selects the overload by index; a plain 0 could also convert to a null name.
  ASSERT_EQ(omu::sOk, node_->GetValue(0u, &read, 0));
  EXPECT_EQ(3u, read.as<uint32>());
  EXPECT_EQ(omu::errUnspecified, node_->GetValue(2u, &read, 0));
}

// Both views were opened in SetUp before the refusal is switched on, so it is the write that meets
// it.
TEST_F(RegistryValues, AccessRefusalIsReported) {
  zulplatform::registry::DenyAccessForTests(true);
  variant_t v;
  v.assign(uint32{1});
  EXPECT_EQ(omu::errAccessDenied, node_->SetValue("v", &v, 0));
}

TEST_F(RegistryValues, ConverterTextsAreStoredAsStrings) {
  // Text longer than the storage's first buffer of 256 bytes.
  storage_test::AngleTextConverter converter(300, ' ', omu::errInvalidType);
  const auto option = converter.option();
  variant_t v;
  v.assign(uint32{77});
  ASSERT_EQ(omu::sOk, node_->SetValue("converted", &v, option));
  // One SetValue asks the converter twice, as the first buffer cannot hold the padded text.
  EXPECT_EQ(2, converter.toTextCalls);
  EXPECT_EQ(REG_SZ, TypeOf("converted"));
  variant_t back;
  ASSERT_EQ(omu::sOk, node_->GetValue("converted", &back, option));
  EXPECT_EQ(77u, back.as<uint32>());
  EXPECT_EQ(304u, converter.lastText.size());
  // A text the converter rejects must surface as errInvalidType, the code handed to its
  // constructor above.
  RawText("bad", "bad");
  EXPECT_EQ(omu::errInvalidType, node_->GetValue("bad", &back, option));
}

}  // namespace
