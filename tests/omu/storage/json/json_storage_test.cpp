// The JSON storage: the tree mapping, the value texts, load and flush, nodes
// that outlive removals and their root, and records through the storage
// serializer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/json/json_storage_factory.h"
#include "json_storage_fixture.h"
#include "omu/types/variant.h"
#include "../../serialization/serializer_fixture.h"
#include "../angle_text_converter.h"
#include "../expect_same_scalars.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "support/memory_io.h"

namespace {

using omu::result_t;
using omu::uint32;
using omu::objptr_t;
using omu::types::variant_t;
using services::JsonStorageSettings;

using jsonfix::JsonStorageTest;

TEST_F(JsonStorageTest, FlushWritesTheDefaultLayout) {
  test_support::MemoryIO io;
  auto root = New(&io);
  ASSERT_EQ(Set(root.Get(), "a", omu::int32{-5}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"a\": -5\n}");
}

TEST_F(JsonStorageTest, FlushTwiceLeavesOneDocument) {
  // Longer than what is flushed, so a Flush that only wrote over the beginning would leave the
  // tail of this text behind.
  test_support::MemoryIO io("old text that is longer than the new document, and must go");
  auto root = New(&io);
  ASSERT_EQ(Set(root.Get(), "a", omu::uint32{1}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  // The second Flush has to begin at the start again, or the stream would hold two documents in a
  // row.
  ASSERT_EQ(Set(root.Get(), "b", omu::uint32{2}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"a\": 1,\n  \"b\": 2\n}");

  // A tree read from a stream and flushed back replaces the document.
  io.set_content("{\"x\": [1, 2, 3], \"padding\": \"................................\"}");
  objptr_t<omu::IStorage> reopened;
  ASSERT_EQ(Open(&io, &reopened), omu::sOk);
  // Removing x makes the document shorter than the one it was read from, so the old end must be
  // cut off here too.
  ASSERT_EQ(reopened->RemoveNode("x"), omu::sOk);
  ASSERT_EQ(reopened->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"padding\": \"................................\"\n}");
}

TEST_F(JsonStorageTest, FlushFailuresAreReported) {
  test_support::MemoryIO io;
  auto root = New(&io);
  EXPECT_EQ(root->Flush(), omu::errInvalidState);  // nothing was ever put in
  ASSERT_EQ(Set(root.Get(), "a", true), omu::sOk);
  io.FailNext(test_support::MemoryIO::kWrite, omu::errMediaError);
  EXPECT_EQ(root->Flush(), omu::errMediaError);
  // The document is 15 bytes long and does not fit a limit of 3. This comes back as
  // errOutOfMemory, while the failed write above passes on its own code.
  io.SetWriteLimit(3);
  EXPECT_EQ(root->Flush(), omu::errOutOfMemory);

  test_support::MemoryIO source("{\"a\":1}");
  objptr_t<omu::IStorage> readOnly;
  ASSERT_EQ(Open(&source, &readOnly, true), omu::sOk);
  // A tree opened read-only refuses to flush, and the source text stays as it was.
  EXPECT_EQ(readOnly->Flush(), omu::errInvalidState);
  EXPECT_EQ(source.content(), "{\"a\":1}");
}

TEST_F(JsonStorageTest, OpenRefusesWhatIsNoTree) {
  // The top value must be an object or a list: a lone 12 is fine for the JSON reader but is no
  // tree, so Open gives errUnexpected. Text after the top value does not matter, so "[1,2]
  // trailing" opens.
  struct Case {
    const char* text;
    result_t expected;
  } cases[] = {{"12", omu::errUnexpected}, {"", omu::errInvalidState}, {"\"s\"", omu::errUnexpected},
               {"{\"a\":", omu::errInvalidState}, {"[1,2] trailing", omu::sOk}};
  for (const Case& c : cases) {
    test_support::MemoryIO io(c.text);
    objptr_t<omu::IStorage> root;
    EXPECT_EQ(Open(&io, &root), c.expected) << c.text;
    // The caller gets a root on success only.
    EXPECT_EQ(root.Get() != nullptr, c.expected == omu::sOk) << c.text;
  }
  objptr_t<omu::IStorage> none;
  EXPECT_EQ(m_factory->Open(nullptr, false, nullptr, none.Ref()), omu::errInvalidArgument);
  EXPECT_EQ(m_factory->CreateNew(nullptr, nullptr, none.Ref()), omu::errInvalidArgument);
}

TEST_F(JsonStorageTest, SkipUniqueIdDropsThatValue) {
  test_support::MemoryIO io;
  // The third setting, 1 here and 0 in the compact settings of other tests, makes the storage drop
  // this value. SetValue still answers sOk, so only the later read shows it.
  const JsonStorageSettings settings{4, 2, 1, 0};
  auto root = New(&io, &settings);
  EXPECT_EQ(Set(root.Get(), "unique_id", omu::uint32{7}), omu::sOk);
  variant_t read;
  read.assign(omu::uint32{0});
  EXPECT_EQ(root->GetValue("unique_id", &read, 0), omu::errNotFound);
}

TEST_F(JsonStorageTest, AllZeroFirstNameMakesAList) {
  test_support::MemoryIO io;
  auto root = New(&io);
  auto x = Append(root.Get(), "x");
  // A fresh node has no kind yet. A first child with a name of zeros makes it a list, another name
  // makes it an object.
  auto first = Append(x.Get(), "0000");
  objptr_t<omu::IStorage> skipped;
  // The list holds one item, so the next must be number 1; 0002 would leave a hole.
  EXPECT_EQ(x->AppendNode("0002", skipped.Ref()), omu::errInvalidArgument);
  auto second = Append(x.Get(), "0001");
  ASSERT_EQ(Set(second.Get(), "v", omu::uint32{3}), omu::sOk);
  // The values are set in reverse order, after both items exist: adding the second item must leave
  // the node of the first usable.
  ASSERT_EQ(Set(first.Get(), "v", omu::uint32{2}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_NE(io.content().find("\"x\": [\n"), std::string::npos) << io.content();

  char name[16];
  uint32 size = sizeof(name);
  ASSERT_EQ(second->GetName(name, &size), omu::sOk);
  // The name is the path from the root, joined by dots, and fills 7 bytes with its end zero.
  EXPECT_STREQ(name, "x.0001");
  // Room for 3 bytes gives two characters and the end zero, "x.", along with the error. With 0 not
  // even the zero fits, and the call is refused.
  size = 3;
  EXPECT_EQ(second->GetName(name, &size), omu::errBufferTooSmall);
  EXPECT_STREQ(name, "x.");
  size = 0;
  EXPECT_EQ(second->GetName(name, &size), omu::errInvalidArgument);
  EXPECT_EQ(root->AppendNode("", skipped.Ref()), omu::sOk);  // the root is a hash now
  auto fresh = Append(root.Get(), "y");
  // An empty name is a valid key in the root, which is already an object, but cannot decide the
  // kind of a node without children.
  EXPECT_EQ(fresh->AppendNode("", skipped.Ref()), omu::errInvalidArgument);
}

// An appended node stays a node while it is empty: its parent counts, finds
// and removes it as a node, and it is written as an empty object.
TEST_F(JsonStorageTest, EmptyAppendedNodeIsAnEmptyObject) {
  test_support::MemoryIO io;
  auto root = New(&io);
  auto empty = Append(root.Get(), "e");
  uint32 count = 9;
  EXPECT_EQ(empty->GetNodesCount(&count), omu::sOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(empty->GetValuesCount(&count), omu::sOk);
  EXPECT_EQ(count, 0u);
  objptr_t<omu::IStorage> child;
  // The u matters: 0u matches the index overload exactly, while a plain 0 would fit the index and
  // the name pointer equally well.
  EXPECT_EQ(empty->GetNode(0u, child.Ref()), omu::errNotFound);
  EXPECT_EQ(empty->GetNode("x", child.Ref()), omu::errNotFound);
  variant_t value;
  value.assign(omu::uint32{0});
  // The lookups in an empty node answer errNotFound, as in a filled one, and not errInvalidState
  // as in a removed one.
  EXPECT_EQ(empty->GetValue("x", &value, 0), omu::errNotFound);
  ASSERT_EQ(root->GetValuesCount(&count), omu::sOk);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(root->GetNodesCount(&count), omu::sOk);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(root->GetNode("e", child.Ref()), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"e\": {\n\n      }\n}");

  // Read back, the empty object is a node again, and takes the kind of its
  // first child.
  io.Seek(0, 0, nullptr);
  objptr_t<omu::IStorage> back;
  ASSERT_EQ(Open(&io, &back), omu::sOk);
  ASSERT_EQ(back->GetNode("e", child.Ref()), omu::sOk);
  objptr_t<omu::IStorage> item;
  // An object read as {} has no members that would fix its kind, so the name of zeros can still
  // turn it into a list.
  ASSERT_EQ(child->AppendNode("0000", item.Ref()), omu::sOk);
  ASSERT_EQ(back->RemoveNode("e"), omu::sOk);
  ASSERT_EQ(back->GetNodesCount(&count), omu::sOk);
  EXPECT_EQ(count, 0u);
}

// A null in a document is a value, not a node.
TEST_F(JsonStorageTest, NullInADocumentIsAValue) {
  test_support::MemoryIO io("{\"n\": null, \"o\": {}}");
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  uint32 count = 0;
  ASSERT_EQ(root->GetValuesCount(&count), omu::sOk);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(root->GetNodesCount(&count), omu::sOk);
  EXPECT_EQ(count, 1u);
}

TEST_F(JsonStorageTest, LookupsByIndexAndName) {
  // The nodes are n, m and the second n, the values v and w. Each kind is indexed on its own, so
  // node 2 is the second n and value 1 is w, the third member of the document.
  test_support::MemoryIO io("{\"v\": 1, \"n\": {\"a\": 2}, \"w\": \"t\", \"m\": [], \"n\": {\"b\": 3}}");
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  uint32 nodes = 0, values = 0;
  ASSERT_EQ(root->GetNodesCount(&nodes), omu::sOk);
  ASSERT_EQ(root->GetValuesCount(&values), omu::sOk);
  EXPECT_EQ(nodes, 3u);
  EXPECT_EQ(values, 2u);
  char name[8];
  uint32 size = sizeof(name);
  ASSERT_EQ(root->GetNodeName(2, name, &size), omu::sOk);
  EXPECT_STREQ(name, "n");
  ASSERT_EQ(root->GetValueName(1, name, &size), omu::sOk);
  EXPECT_STREQ(name, "w");
  EXPECT_EQ(root->GetValueName(2, name, &size), omu::errNotFound);
  objptr_t<omu::IStorage> node;
  EXPECT_EQ(root->GetNode(3u, node.Ref()), omu::errNotFound);
  EXPECT_EQ(root->GetNode("v", node.Ref()), omu::errNotFound);  // a scalar is no node
  ASSERT_EQ(root->GetNode("n", node.Ref()), omu::sOk);          // the first of that name
  variant_t value;
  value.assign(omu::uint32{0});
  ASSERT_EQ(node->GetValue("a", &value, 0), omu::sOk);
  EXPECT_EQ(value.as<uint32>(), 2u);
  // The variant still holds a uint32, and its tag decides how the text is read. "t" is no number,
  // so a string is put in before the next try.
  ASSERT_EQ(root->GetValue(1u, &value, 0), omu::errUnexpected);  // "t" is no number
  value.assign(omu::types::string_t());
  ASSERT_EQ(root->GetValue(1u, &value, 0), omu::sOk);
  EXPECT_EQ(value.as<omu::types::string_t>(), "t");
  EXPECT_EQ(root->GetValue("n", &value, 0), omu::errNotFound);  // a node is no value
  EXPECT_EQ(root->RemoveNode("zz"), omu::errNotFound);
}

TEST_F(JsonStorageTest, RemovedNodesAnswerAsRemoved) {
  test_support::MemoryIO io;
  auto root = New(&io);
  auto parent = Append(root.Get(), "p");
  auto child = Append(parent.Get(), "c");
  auto grandchild = Append(child.Get(), "g");
  ASSERT_EQ(Set(grandchild.Get(), "v", omu::uint32{1}), omu::sOk);
  ASSERT_EQ(root->RemoveNode("p"), omu::sOk);
  // Removing p cuts off everything below it as well. The pointers held here stay valid, but each
  // of the three nodes answers errInvalidState.
  for (omu::IStorage* gone : {parent.Get(), child.Get(), grandchild.Get()}) {
    uint32 count = 0;
    EXPECT_EQ(gone->GetNodesCount(&count), omu::errInvalidState);
    EXPECT_EQ(Set(gone, "w", omu::uint32{2}), omu::errInvalidState);
    objptr_t<omu::IStorage> more;
    EXPECT_EQ(gone->AppendNode("q", more.Ref()), omu::errInvalidState);
    char name[8];
    uint32 size = sizeof(name);
    EXPECT_EQ(gone->GetName(name, &size), omu::errInvalidState);
    EXPECT_EQ(gone->Flush(), omu::errInvalidState);
  }
  // The root goes on working, and nothing of the removed branch comes back in the text.
  ASSERT_EQ(Set(root.Get(), "after", omu::uint32{3}), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"after\": 3\n}");
}

TEST_F(JsonStorageTest, NodesKeepTheirTreeAfterTheRootIsReleased) {
  test_support::MemoryIO io;
  objptr_t<omu::IStorage> child;
  {
    // Root is released at the end of this scope, so from there on only child keeps the tree alive.
    auto root = New(&io);
    child = Append(root.Get(), "c");
  }
  ASSERT_EQ(Set(child.Get(), "v", omu::uint32{5}), omu::sOk);
  // A Flush on a child writes the whole document from the root, not just its own branch. In the
  // default layout v stands at column 2 + 4 + 2 = 8 and the closing brace of c at 6.
  ASSERT_EQ(child->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\n  \"c\": {\n        \"v\": 5\n      }\n}");
}

struct TextCase {
  const char* name;
  variant_t value;
  const char* text;  // as it stands after the colon in the compact layout
};

// The argument type becomes the variant's tag, so the same number can be tried as int8, uint32 and
// so on.
template <class T>
variant_t Held(T v) {
  variant_t value;
  value.assign(v);
  return value;
}

// The value is a 64-bit number like a uint64 but carries the date-time tag, which makes it a
// quoted date and not a plain number.
variant_t DateTime(omu::uint64 v) {
  variant_t value;
  value.assign_datetime(v);
  return value;
}

TEST_F(JsonStorageTest, ValueTextsRoundTrip) {
  omu::types::byte_vector_t bytes;
  bytes.push_back(0x0A);
  bytes.push_back(0xFF);
  // 2024-03-05 07:08:09.123456 UTC in 100-ns units since 1601.
  const omu::uint64 when = 133540960891234560ull;
  // Numbers and booleans stand bare; strings, dates and bytes are quoted. A double gets ten
  // decimals and an exponent, and each byte becomes two lower-case hex digits and a space, so 0A
  // FF ends in a space too. The integers include the limits of their types.
  const TextCase cases[] = {
      {"t", Held(true), "true"},
      {"f", Held(false), "false"},
      {"i8", Held(omu::int8{-128}), "-128"},
      {"i16", Held(omu::int16{-300}), "-300"},
      {"i32", Held(omu::int32{-5}), "-5"},
      {"i64", Held(omu::int64{INT64_MIN}), "-9223372036854775808"},
      {"u8", Held(omu::uint8{255}), "255"},
      {"u16", Held(omu::uint16{65535}), "65535"},
      {"u32", Held(omu::uint32{4000000000u}), "4000000000"},
      {"u64", Held(omu::uint64{UINT64_MAX}), "18446744073709551615"},
      {"d", Held(1.5), "1.5000000000e+00"},
      {"when", DateTime(when), "\"2024-03-05 07:08:09.123456\""},
      {"s", Held(omu::types::string_t("a \"q\"")), "\"a \\\"q\\\"\""},
      {"w", Held(omu::types::u16string_t(u"\u00e9\U0001F600")), "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"b", Held(bytes), "\"0a ff \""},
  };
  test_support::MemoryIO io;
  const JsonStorageSettings compact{-1, -1, 0, 0};
  auto root = New(&io, &compact);
  for (const TextCase& c : cases) ASSERT_EQ(root->SetValue(c.name, &c.value, 0), omu::sOk) << c.name;
  ASSERT_EQ(root->Flush(), omu::sOk);
  for (const TextCase& c : cases) {
    const std::string member = std::string("\"") + c.name + "\":" + c.text;
    EXPECT_NE(io.content().find(member), std::string::npos) << member << " in " << io.content();
  }
  io.Seek(0, 0, nullptr);
  objptr_t<omu::IStorage> back;
  ASSERT_EQ(Open(&io, &back), omu::sOk);
  for (const TextCase& c : cases) {
    variant_t read;
    // The document does not record the tag, so the reader has to name the wanted type by giving
    // the variant a default of it.
    read.set_default(c.value.tag());
    ASSERT_EQ(back->GetValue(c.name, &read, 0), omu::sOk) << c.name;
    EXPECT_EQ(read.tag(), c.value.tag()) << c.name;
    // Comparing by text spares a comparison for each type: the value read is stored alone in a
    // second tree and must give the same text again.
    test_support::MemoryIO one;
    auto single = New(&one, &compact);
    ASSERT_EQ(single->SetValue("x", &read, 0), omu::sOk);
    ASSERT_EQ(single->Flush(), omu::sOk);
    EXPECT_EQ(one.content(), std::string("{\"x\":") + c.text + "}") << c.name;
  }
}

TEST_F(JsonStorageTest, ValueTextsThatDoNotDecode) {
  test_support::MemoryIO io(
      "{\"b\": True, \"d\": \"1.5x\", \"hex\": \"0a,ff\", \"HEX\": \"0A  FF\", \"n\": \"12x\", \"utf\": \"\\u00e9\","
      " \"month0\": \"2024-00-05 07:08:09.000000\", \"r\": \"12\"}");
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk);
  // True with a capital T gets through the JSON reader as a bare word and fails only here, when it
  // is read as a bool. A failed read leaves the variant's old value, here false and below 2.0.
  variant_t flag = Held(false);
  EXPECT_EQ(root->GetValue("b", &flag, 0), omu::errUnexpected);
  EXPECT_FALSE(flag.as<bool>());
  variant_t real = Held(2.0);
  EXPECT_EQ(root->GetValue("d", &real, 0), omu::errUnexpected);
  EXPECT_EQ(real.as<double>(), 2.0);
  variant_t bytes = Held(omu::types::byte_vector_t());
  // Hex bytes are parted by spaces, not commas. Upper-case digits and a double space are accepted,
  // although the writer produces neither.
  EXPECT_EQ(root->GetValue("hex", &bytes, 0), omu::errUnexpected);
  ASSERT_EQ(root->GetValue("HEX", &bytes, 0), omu::sOk);
  ASSERT_EQ(bytes.as<omu::types::byte_vector_t>().size(), 2u);
  EXPECT_EQ(bytes.as<omu::types::byte_vector_t>()[1], 0xFF);
  variant_t number = Held(omu::uint32{1});
  EXPECT_EQ(root->GetValue("n", &number, 0), omu::errUnexpected);
  // The text has the right form, but 00 is no month, so the parts of a date are checked for their
  // range as well.
  variant_t when = DateTime(0);
  EXPECT_EQ(root->GetValue("month0", &when, 0), omu::errUnexpected);
  // An empty variant names no type to read the text as.
  variant_t empty;
  EXPECT_EQ(root->GetValue("r", &empty, 0), omu::errNotInitialized);
  // A byte range is filled in place, with exactly its length.
  omu::uint8 buffer[2] = {};
  variant_t range;
  range.assign(buffer, buffer + 2);
  ASSERT_EQ(root->GetValue("HEX", &range, 0), omu::sOk);
  EXPECT_EQ(buffer[0], 0x0A);
  EXPECT_EQ(buffer[1], 0xFF);
  omu::uint8 three[3] = {};
  // The text holds two bytes and the range wants three; a range cannot change its length, so this
  // fails.
  range.assign(three, three + 3);
  EXPECT_EQ(root->GetValue("HEX", &range, 0), omu::errUnspecified);
  // A reference tag stores through its pointer and stays a reference.
  uint32 target = 0;
  variant_t ref;
  ref.assign_ref(omu::types::vtUInt32, &target);
  ASSERT_EQ(root->GetValue("r", &ref, 0), omu::sOk);
  EXPECT_EQ(target, 12u);
  EXPECT_EQ(ref.tag(), omu::types::vtByRef | omu::types::vtUInt32);
  variant_t wide = Held(omu::types::u16string_t());
  ASSERT_EQ(root->GetValue("utf", &wide, 0), omu::sOk);
  EXPECT_EQ(wide.as<omu::types::u16string_t>(), u"\u00e9");

  variant_t object;
  EXPECT_EQ(root->SetValue("o", &object, 0), omu::errNotInitialized);
  // The unset date-time is the empty text both ways; other values past the
  // calendar are refused.
  variant_t unset = DateTime(~0ull);
  ASSERT_EQ(root->SetValue("u", &unset, 0), omu::sOk);
  // Starts with 5, so the ~0 checked below can only come from the stored text.
  variant_t unsetBack = DateTime(5);
  ASSERT_EQ(root->GetValue("u", &unsetBack, 0), omu::sOk);
  EXPECT_EQ(unsetBack.as<omu::uint64>(), ~0ull);
  // Just one below the unset mark: only the exact value ~0 counts as unset, and this one lies past
  // the calendar.
  variant_t beyond = DateTime(~0ull - 1);
  EXPECT_EQ(root->SetValue("b", &beyond, 0), omu::errInvalidArgument);
}

TEST_F(JsonStorageTest, ConverterTextIsQuotedAndReadBack) {
  // Text longer than the storage's first buffer of 64 bytes.
  storage_test::AngleTextConverter converter(70, '.', omu::errUnexpected);
  test_support::MemoryIO io;
  const JsonStorageSettings compact{-1, -1, 0, 0};
  auto root = New(&io, &compact);
  variant_t value = Held(omu::uint32{42});
  const auto option = converter.option();
  ASSERT_EQ(root->SetValue("c", &value, option), omu::sOk);
  ASSERT_EQ(root->Flush(), omu::sOk);
  EXPECT_EQ(io.content(), "{\"c\":\"<42" + std::string(70, '.') + ">\"}");
  variant_t read = Held(omu::uint32{0});
  // Reading needs the converter again, as the stored text is not a number by itself.
  ASSERT_EQ(root->GetValue("c", &read, option), omu::sOk);
  EXPECT_EQ(read.as<uint32>(), 42u);
}

TEST_F(JsonStorageTest, RecordsRoundTripThroughTheStorageSerializer) {
  omu::objptr_t<services::StorageSerializer> serializer;
  // Attach takes over the reference that the new object starts with, so no Release is needed here.
  serializer.Attach(new services::StorageSerializer(&m_locator, nullptr, true));

  serfix::Scalars scalars;
  // Chosen to break on a wrong width or sign: u32 is above the largest int32 and i64 needs more
  // than 32 bits. 0.25 is exact in binary and in ten decimals, so it can be compared for equality
  // after the trip through text.
  scalars.word = 7;
  scalars.i32 = -9;
  scalars.u32 = 4000000000u;
  scalars.i64 = -1234567890123ll;
  scalars.real = 0.25;
  scalars.flag = true;
  scalars.when = 133540960891234560ull;
  scalars.byte = -3;
  serfix::Texts texts;
  texts.text = "plain \"quoted\" \\ text";
  // The second character lies outside the 16-bit range and is two units in memory, but one
  // four-byte sequence in the file.
  texts.wide = u"wide \u00e9\U0001F600";
  serfix::Lists lists;
  for (uint32 i = 0; i < 3; ++i) lists.numbers.push_back(i * 10);
  for (uint32 i = 0; i < 2; ++i) {
    serfix::Item item;
    item.code = i + 1;
    item.label = i ? "second" : "first";
    lists.items.push_back(item);
  }
  lists.bytes.push_back(0);
  lists.bytes.push_back(0xAB);
  // The first and the last byte differ, so a reversed or shortened id would be noticed.
  lists.id.bytes[0] = 0x11;
  lists.id.bytes[15] = 0xEE;
  lists.ids.push_back(lists.id);

  test_support::MemoryIO io;
  {
    // The tree is dropped after its Flush, so what is read below comes from the text alone.
    auto root = New(&io);
    auto writeNode = [&](const char* name, void* record, const omu::SerObjDescriptor* descriptor) {
      // Each record gets a node of its own, which keeps the field names of the three apart.
      auto node = Append(root.Get(), name);
      const omu::anydescrptr_t<void> holder(record, descriptor, nullptr);
      return serializer->Serialize(holder, node.Get(), 0, nullptr);
    };
    ASSERT_EQ(writeNode("scalars", &scalars, &serfix::Scalars::serObjDescriptor), omu::sOk);
    ASSERT_EQ(writeNode("texts", &texts, &serfix::Texts::serObjDescriptor), omu::sOk);
    ASSERT_EQ(writeNode("lists", &lists, &serfix::Lists::serObjDescriptor), omu::sOk);
    ASSERT_EQ(root->Flush(), omu::sOk);
  }

  io.Seek(0, 0, nullptr);
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root, true), omu::sOk);
  serfix::Scalars scalarsBack;
  serfix::Texts textsBack;
  serfix::Lists listsBack;
  auto readNode = [&](const char* name, void* record, const omu::SerObjDescriptor* descriptor) {
    objptr_t<omu::IStorage> node;
    const result_t opened = root->GetNode(name, node.Ref());
    // Returns early so that the serializer is not handed an empty node.
    if (opened != omu::sOk) return opened;
    omu::anydescrptr_t<void> holder(record, descriptor, nullptr);
    return serializer->Deserialize(holder, node.Get(), 0, nullptr);
  };
  ASSERT_EQ(readNode("scalars", &scalarsBack, &serfix::Scalars::serObjDescriptor), omu::sOk);
  ASSERT_EQ(readNode("texts", &textsBack, &serfix::Texts::serObjDescriptor), omu::sOk);
  ASSERT_EQ(readNode("lists", &listsBack, &serfix::Lists::serObjDescriptor), omu::sOk);

  storage_test::ExpectSameScalars(scalars, scalarsBack);
  EXPECT_EQ(textsBack.text, texts.text);
  EXPECT_EQ(textsBack.wide, texts.wide);
  ASSERT_EQ(listsBack.numbers.size(), 3u);
  EXPECT_EQ(listsBack.numbers[2], 20u);
  ASSERT_EQ(listsBack.items.size(), 2u);
  EXPECT_EQ(listsBack.items[1].code, 2u);
  EXPECT_EQ(listsBack.items[1].label, "second");
  ASSERT_EQ(listsBack.bytes.size(), 2u);
  EXPECT_EQ(listsBack.bytes[1], 0xAB);
  EXPECT_EQ(listsBack.id, lists.id);
  ASSERT_EQ(listsBack.ids.size(), 1u);
  EXPECT_EQ(listsBack.ids[0], lists.id);
}

// Keys of any length name their array-less nodes whole through the bounded-copy
// protocol too.
TEST_F(JsonStorageTest, LongKeysRoundTripThroughTheStorageSerializer) {
  omu::objptr_t<services::StorageSerializer> serializer;
  serializer.Attach(new services::StorageSerializer(&m_locator, nullptr, true));
  serfix::Catalog catalog;
  // Lengths just below, at and well above 256, where a name copied through a buffer of that size
  // would be cut.
  const size_t lengths[] = {255, 256, 300};
  catalog.entries.resize(3);
  // Each name repeats its own letter, k, l or m, so the entries differ in content as well as in
  // length.
  for (size_t i = 0; i < 3; ++i) catalog.entries[i].name.assign(std::string(lengths[i], static_cast<char>('k' + i)).c_str());
  test_support::MemoryIO io;
  auto root = New(&io);
  const omu::anydescrptr_t<void> holder(&catalog, &serfix::Catalog::serObjDescriptor, nullptr);
  ASSERT_EQ(serializer->Serialize(holder, root.Get(), 0, nullptr), omu::sOk);
  serfix::Catalog read;
  omu::anydescrptr_t<void> target(&read, &serfix::Catalog::serObjDescriptor, nullptr);
  // Reads from the live tree, without a Flush, so the test is about the names of nodes and not
  // about the JSON text.
  ASSERT_EQ(serializer->Deserialize(target, root.Get(), 0, nullptr), omu::sOk);
  ASSERT_EQ(read.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(read.entries[i].name, catalog.entries[i].name) << lengths[i];
}

// A document written by another tool reads back; ours reads in that tool.
TEST_F(JsonStorageTest, DocumentsOfAnotherToolReadBack) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const char* script =
      "python3 -c 'import json,sys; json.dump({\"name\": \"caf\\u00e9 \\\"x\\\"\", \"n\": -12, \"list\": [1, 2.5, "
      "True, None], \"nested\": {\"k\": \"\\u0001\\ud83d\\ude00\"}}, sys.stdout, indent=3)'";
  FILE* pipe = popen(script, "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char chunk[256];
  for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) text.append(chunk, n);
  // pclose waits for the script and returns its exit status, so a script that failed halfway is
  // not taken for a document.
  ASSERT_EQ(pclose(pipe), 0);

  test_support::MemoryIO io(text);
  objptr_t<omu::IStorage> root;
  ASSERT_EQ(Open(&io, &root), omu::sOk) << text;
  variant_t name = Held(omu::types::string_t());
  ASSERT_EQ(root->GetValue("name", &name, 0), omu::sOk);
  EXPECT_EQ(name.as<omu::types::string_t>(), "caf\xc3\xa9 \"x\"");
  variant_t n = Held(omu::int32{0});
  ASSERT_EQ(root->GetValue("n", &n, 0), omu::sOk);
  EXPECT_EQ(n.as<omu::int32>(), -12);
  objptr_t<omu::IStorage> nested;
  ASSERT_EQ(root->GetNode("nested", nested.Ref()), omu::sOk);
  variant_t k = Held(omu::types::string_t());
  ASSERT_EQ(nested->GetValue("k", &k, 0), omu::sOk);
  // The control character U+0001 survives as a raw byte in memory, followed by the four UTF-8
  // bytes of U+1F600.
  EXPECT_EQ(k.as<omu::types::string_t>(), "\x01\xf0\x9f\x98\x80");

  // Flush our form of it and let the other tool parse it.
  ASSERT_EQ(root->Flush(), omu::sOk);
  // The script ends with 0 only if the nested text is unchanged and the fourth list item is still
  // null; text that json cannot parse ends it with an error.
  const std::string check = "python3 -c 'import json,sys; d=json.load(sys.stdin); sys.exit(0 if d[\"nested\"][\"k\"] == "
                            "\"\\u0001\\U0001F600\" and d[\"list\"][3] is None else 1)'";
  FILE* in = popen(check.c_str(), "w");
  ASSERT_NE(in, nullptr);
  fwrite(io.content().data(), 1, io.content().size(), in);
  // Closing the pipe gives the script the end of its input, without which json.load would wait on,
  // and then yields the exit status.
  EXPECT_EQ(pclose(in), 0) << io.content();
}

}  // namespace
