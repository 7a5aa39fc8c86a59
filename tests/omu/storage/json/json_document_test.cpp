// The JSON document model, reader and writer: documents accepted and refused,
// the writer's layouts, the stream input across its buffer boundary.
#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"
#include "support/counting_allocator.h"
#include "support/memory_io.h"

namespace {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using services::IJsonValue;
using services::JsonFormat;
using services::JsonRange;

// The first two numbers steer the line breaks and indents, and -1 in both leaves no white space
// between tokens. The third picks the separator after a key, ":" for 0 and "=>" for 1.
constexpr JsonFormat kCompact{-1, -1, 0};
constexpr JsonFormat kDefault{4, 2, 0};

// Owns a parsed top value.
struct Document {
  IJsonValue* value = nullptr;
  result_t result = omu::sOk;
  // Goes by the pointer and not by result, because a parse that fails or throws can leave a
  // partial value behind.
  ~Document() {
    if (value) value->Destroy();
  }
};

void ParseRange(const std::string& text, Document* doc, omu::IAllocator* allocator = nullptr) {
  const char* current = text.data();
  services::JsonInputRange input(&current, text.data() + text.size());
  doc->result = services::JsonParseValue(&input, &doc->value, allocator);
}

void ParseStream(const std::string& text, Document* doc) {
  test_support::MemoryIO io(text);
  services::JsonInputIO input(&io);
  doc->result = services::JsonParseValue(&input, &doc->value, nullptr);
}

// Callers that care only about the text leave result out; a failed write then shows just as a
// wrong text.
std::string Write(const IJsonValue* value, const JsonFormat& format, result_t* result = nullptr) {
  string_t text;
  services::JsonOutput<string_t> out(&text);
  const result_t written = services::WriteJsonValue(value, &out, false, 0, format);
  if (result) *result = written;
  return std::string(text.data(), text.size());
}

// Brings a document to one form, so that two texts differing only in white space or separators
// compare equal.
std::string Canonical(const std::string& json) {
  Document doc;
  ParseRange(json, &doc);
  EXPECT_EQ(doc.result, omu::sOk) << json;
  return Write(doc.value, kCompact);
}

// Fails its failAt-th allocation (0-based), passing the others to a counting
// allocator.
struct FailingAtAllocator : omu::IAllocator {
  // Alloc and Realloc share one count, and just one call fails: with failAt 2 the calls 0 and 1
  // pass, the third returns null and later ones pass again.
  explicit FailingAtAllocator(int failAt) : failAt(failAt) {}
  // The count is fixed because the allocator lives on the test's stack and must not be deleted by
  // a Release.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  void* Alloc(omu::uint32 size) override { return calls++ == failAt ? nullptr : inner.Alloc(size); }
  void* Realloc(void* p, omu::uint32 size) override { return calls++ == failAt ? nullptr : inner.Realloc(p, size); }
  void Free(void* p) override { inner.Free(p); }
  int failAt;
  int calls = 0;
  test_support::CountingAllocator inner;
};

JsonRange R(const char* text) { return services::MakeJsonRange(text); }

struct AcceptCase {
  const char* input;
  const char* compact;
};

class JsonAccepted : public ::testing::TestWithParam<AcceptCase> {};

// Takes the same text once from memory and once from a stream; both inputs must lead to the same
// compact form.
TEST_P(JsonAccepted, ReadsAndWritesBackCompact) {
  const AcceptCase& c = GetParam();
  EXPECT_EQ(Canonical(c.input), c.compact);
  Document streamed;
  ParseStream(c.input, &streamed);
  ASSERT_EQ(streamed.result, omu::sOk);
  EXPECT_EQ(Write(streamed.value, kCompact), c.compact);
}

// Some inputs go beyond strict JSON: a comma before the closing bracket and "=>" for the colon.
// Repeated keys are both kept, and a number keeps its text, -1.5e3. Escapes come out as UTF-8: the
// pair d83d de00 is 0x10000 + (0x3d << 10) + 0x200 = U+1F600, the bytes f0 9f 98 80. A slash is
// written back escaped.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonAccepted,
    ::testing::Values(AcceptCase{"[1,2,]", "[1,2]"}, AcceptCase{"[]", "[]"}, AcceptCase{" [ ] ", "[]"},
                      AcceptCase{"{}", "{}"}, AcceptCase{"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},
                      AcceptCase{"{\"a\":1,}", "{\"a\":1}"}, AcceptCase{"\"x\\ny\\/\"", "\"x\\ny\\/\""},
                      AcceptCase{"{\"k\":\"ends\\\\\",\"n\":1}", "{\"k\":\"ends\\\\\",\"n\":1}"},
                      AcceptCase{"true", "true"}, AcceptCase{"\t{ \"a\" => 1 }\r\n", "{\"a\":1}"},
                      AcceptCase{"{\"a\" : [ true , null , -1.5e3 , {\"b\":\"c\"} ] }",
                                 "{\"a\":[true,null,-1.5e3,{\"b\":\"c\"}]}"},
                      AcceptCase{"\"\\u00e9\\ud83d\\ude00\\u0041\"", "\"\xc3\xa9\xf0\x9f\x98\x80" "A\""},
                      AcceptCase{"\"tab\\there \\\"q\\\"\"", "\"tab\\there \\\"q\\\"\""}));

struct RefuseCase {
  const char* input;
  result_t expected;
};

class JsonRefused : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(JsonRefused, FailsWithItsCode) {
  const RefuseCase& c = GetParam();
  Document ranged;
  ParseRange(c.input, &ranged);
  EXPECT_EQ(ranged.result, c.expected) << c.input;
  Document streamed;
  ParseStream(c.input, &streamed);
  EXPECT_EQ(streamed.result, c.expected) << c.input;
}

// Text that ends where a value, comma or closing bracket is due gives errInvalidState, and a key
// without a separator errNotFound. The others give errUnexpected, and so does a string cut off by
// the end of the text. A high surrogate must be followed by a low one, and a low one cannot stand
// alone.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonRefused,
    ::testing::Values(RefuseCase{"", omu::errInvalidState}, RefuseCase{"   ", omu::errInvalidState},
                      RefuseCase{"[,]", omu::errUnexpected}, RefuseCase{"]", omu::errUnexpected},
                      RefuseCase{"\"\\x\"", omu::errUnexpected}, RefuseCase{"\"\\u12G4\"", omu::errUnexpected},
                      RefuseCase{"\"\\ud800\"", omu::errUnexpected},
                      RefuseCase{"\"\\ud800\\u0041\"", omu::errUnexpected},
                      RefuseCase{"\"\\udc00\"", omu::errUnexpected}, RefuseCase{"\"abc", omu::errUnexpected},
                      RefuseCase{"\"abc\\", omu::errUnexpected}, RefuseCase{"{\"a\" 1}", omu::errNotFound},
                      RefuseCase{"{1:2}", omu::errUnexpected}, RefuseCase{"[1 2]", omu::errUnexpected},
                      RefuseCase{"{\"a\":1 \"b\":2}", omu::errUnexpected}, RefuseCase{"[1,2", omu::errInvalidState}));

TEST(JsonReader, NestingIsBounded) {
  // Exactly the allowed number of open brackets. The second document puts two more levels inside
  // and is refused, though its brackets match.
  const std::string deepest(services::kJsonMaxDepth, '[');
  Document ok;
  ParseRange(deepest + std::string(services::kJsonMaxDepth, ']'), &ok);
  EXPECT_EQ(ok.result, omu::sOk);
  Document tooDeep;
  ParseRange(deepest + "[[]]" + std::string(services::kJsonMaxDepth, ']'), &tooDeep);
  EXPECT_EQ(tooDeep.result, omu::errUnexpected);
  Document huge;
  // These brackets are never closed, so reading to the end would give errInvalidState as for
  // "[1,2". The errUnexpected shows that the depth limit stopped the parse first.
  ParseRange(std::string(100000, '['), &huge);
  EXPECT_EQ(huge.result, omu::errUnexpected);
}

TEST(JsonReader, StreamInputMatchesRangeAcrossBufferBoundaries) {
  const char* pieces[] = {"\"long text with \\\\ and \\\" inside\"", "-12345.678e9", "true",
                          "\"\\u00e9\\ud83d\\ude00\"", "{\"key\" => [1,2]}"};
  for (const char* piece : pieces) {
    // The first piece starts at offset pad + 1, so it moves from 491 to 515 one byte at a time. A
    // buffer edge in that stretch cuts it at a different place each time: inside an escape, a
    // number, a word or "=>".
    for (size_t pad = 490; pad < 515; ++pad) {
      const std::string doc = "[" + std::string(pad, ' ') + piece + "," + std::string(pad % 7, ' ') + piece + "]";
      Document ranged, streamed;
      ParseRange(doc, &ranged);
      ParseStream(doc, &streamed);
      ASSERT_EQ(ranged.result, omu::sOk) << pad << piece;
      ASSERT_EQ(streamed.result, omu::sOk) << pad << piece;
      EXPECT_EQ(Write(streamed.value, kCompact), Write(ranged.value, kCompact)) << pad << piece;
    }
  }
}

TEST(JsonReader, StreamReadFailureIsReturned) {
  test_support::MemoryIO io("[1,2]");
  // The code of the failed read must come through unchanged and not turn into a syntax error.
  io.FailNext(test_support::MemoryIO::kRead, omu::errMediaError);
  services::JsonInputIO input(&io);
  Document doc;
  EXPECT_EQ(services::JsonParseValue(&input, &doc.value, nullptr), omu::errMediaError);
}

TEST(JsonModel, HashKeepsRepeatedKeysInOrder) {
  Document doc;
  ParseRange("{\"a\":1,\"b\":0,\"a\":2}", &doc);
  ASSERT_EQ(doc.result, omu::sOk);
  IJsonValue** slot = nullptr;
  // Find gives the first member of a name and Remove takes only that one, so after one removal the
  // same name leads to the second member, with the value 2.
  ASSERT_EQ(doc.value->Find(R("a"), &slot), omu::sOk);
  EXPECT_EQ(Write(*slot, kCompact), "1");
  ASSERT_EQ(doc.value->Remove(R("a")), omu::sOk);
  ASSERT_EQ(doc.value->Find(R("a"), &slot), omu::sOk);
  EXPECT_EQ(Write(*slot, kCompact), "2");
  EXPECT_EQ(doc.value->Remove(R("a")), omu::sOk);
  EXPECT_EQ(doc.value->Remove(R("a")), omu::errNotFound);
  EXPECT_EQ(doc.value->Find(R("a"), &slot), omu::errNotFound);
  // A failed Find clears slot, so the pointer of the earlier success does not linger.
  EXPECT_EQ(slot, nullptr);
}

TEST(JsonModel, ListItemsAreNamedByPosition) {
  Document doc;
  ParseRange("[1,2,3]", &doc);
  ASSERT_EQ(doc.result, omu::sOk);
  IJsonValue** slot = nullptr;
  // The list holds the positions 0 to 2, so the only name that can be added is the next one, "3";
  // "2" is taken and "3x" is no number.
  EXPECT_EQ(doc.value->Add(R("2"), &slot), omu::errInvalidArgument);
  EXPECT_EQ(doc.value->Add(R("3x"), &slot), omu::errInvalidArgument);
  EXPECT_EQ(doc.value->Remove(R("1")), omu::sOk);
  // A position past the end is sFalse, unlike the errNotFound for an unknown key of an object; a
  // name that is no position is an error.
  EXPECT_EQ(doc.value->Remove(R("7")), omu::sFalse);
  EXPECT_EQ(doc.value->Remove(R("")), omu::errInvalidArgument);
  EXPECT_EQ(doc.value->Find(R("9"), &slot), omu::sFalse);
  // Removing "1" moved the 3 from position 2 to 1, so the list is [1,3] and "2" is now the next
  // free name. The new item is written as null until it gets a value.
  ASSERT_EQ(doc.value->Add(R("2"), &slot), omu::sOk);
  EXPECT_EQ(Write(doc.value, kCompact), "[1,3,null]");
}

TEST(JsonModel, CountAndGetAtSeparateContainersFromOthers) {
  Document doc;
  ParseRange("[\"s\",{\"k\":1},null,[]]", &doc);
  ASSERT_EQ(doc.result, omu::sOk);
  uint32 containers = 0, others = 0;
  ASSERT_EQ(doc.value->Count(&containers, true), omu::sOk);
  ASSERT_EQ(doc.value->Count(&others, false), omu::sOk);
  EXPECT_EQ(containers, 2u);
  EXPECT_EQ(others, 2u);
  string_t buffer;
  JsonRange name{};
  IJsonValue** slot = nullptr;
  // The index counts containers only: 0 is the object {"k":1}, though it stands second in the
  // list. The name handed back is this index, "0". With two containers, index 2 is not found.
  ASSERT_EQ(doc.value->GetAt(0, true, &buffer, &name, &slot), omu::sOk);
  EXPECT_EQ(std::string(name.begin, name.end), "0");
  EXPECT_TRUE((*slot)->IsHash());
  EXPECT_EQ(doc.value->GetAt(2, true, &buffer, &name, &slot), omu::errNotFound);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(doc.value->GetAt(0, true, nullptr, &name, &slot), omu::errInvalidArgument);
}

TEST(JsonModel, ScalarsRefuseContainerOperations) {
  Document doc;
  ParseRange("\"text\"", &doc);
  ASSERT_EQ(doc.result, omu::sOk);
  IJsonValue** slot = nullptr;
  // Starts at 7 so that the check for 0 below proves that the failing Count still sets it.
  uint32 count = 7;
  string_t buffer;
  JsonRange name{};
  EXPECT_EQ(doc.value->Add(R("a"), &slot), omu::errNotSupported);
  EXPECT_EQ(doc.value->Remove(R("a")), omu::errNotSupported);
  EXPECT_EQ(doc.value->Find(R("a"), &slot), omu::errNotSupported);
  EXPECT_EQ(doc.value->Count(&count, false), omu::errNotSupported);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(doc.value->GetAt(0, false, &buffer, &name, &slot), omu::errNotSupported);
  // A missing buffer is reported before the kind of value is looked at, so even a scalar answers
  // errInvalidArgument here.
  EXPECT_EQ(doc.value->GetAt(0, false, nullptr, &name, &slot), omu::errInvalidArgument);
}

TEST(JsonWriter, Layouts) {
  Document doc;
  ParseRange("{\"a\":1,\"b\":{\"c\":true}}", &doc);
  ASSERT_EQ(doc.result, omu::sOk);
  // Traced for {4, 2, 0}: members of the top object stand at column 2, the nested object starts on
  // a line of its own 4 further in, at 6, and its member at 6 + 2 = 8.
  EXPECT_EQ(Write(doc.value, kDefault),
            "{\n  \"a\": 1,\n  \"b\": \n      {\n        \"c\": true\n      }\n}");
  EXPECT_EQ(Write(doc.value, JsonFormat{4, 2, 1}),
            "{\n  \"a\" => 1,\n  \"b\" => \n      {\n        \"c\" => true\n      }\n}");
  // With -1 and 0 everything stays on one line, but a space remains inside the braces and after
  // each comma.
  EXPECT_EQ(Write(doc.value, JsonFormat{-1, 0, 0}), "{ \"a\": 1, \"b\": { \"c\": true } }");

  Document list;
  ParseRange("{\"a\":1,\"b\":[2,3]}", &list);
  EXPECT_EQ(Write(list.value, kCompact), "{\"a\":1,\"b\":[2,3]}");

  Document empty;
  ParseRange("{}", &empty);
  // An empty object still gets the line break after its opening brace and the one before its
  // closing brace, hence the blank line.
  EXPECT_EQ(Write(empty.value, kDefault), "{\n\n}");
  EXPECT_EQ(Write(nullptr, kDefault), "null");
}

TEST(JsonWriter, EveryLayoutReadsBack) {
  const std::string source = "{\"a\":[1,{\"b\":\"x\\ty\"},[]],\"c\":{},\"d\":null}";
  // The "=>" layouts are no standard JSON, but this reader has to take whatever this writer can
  // produce.
  for (const JsonFormat format : {kDefault, kCompact, JsonFormat{4, 2, 1}, JsonFormat{-1, -1, 1},
                                  JsonFormat{0, 0, 0}, JsonFormat{2, -1, 1}}) {
    Document doc;
    ParseRange(source, &doc);
    const std::string written = Write(doc.value, format);
    EXPECT_EQ(Canonical(written), Canonical(source)) << written;
  }
}

TEST(JsonWriter, EscapesWhatJsonCannotCarryRaw) {
  services::JsonScalar* scalar = services::MakeJsonScalar(nullptr, true);
  // The length counts bytes: a, nine characters to be escaped, 0x7f and the two bytes of é make
  // 13. 0x7f and the UTF-8 bytes pass unescaped.
  scalar->Text().assign("a\x01\b\f\n\r\t\"/\\\x7f\xc3\xa9", 13);
  const std::string written = Write(scalar, kCompact);
  EXPECT_EQ(written, "\"a\\u0001\\b\\f\\n\\r\\t\\\"\\/\\\\\x7f\xc3\xa9\"");
  Document back;
  ParseRange(written, &back);
  ASSERT_EQ(back.result, omu::sOk);
  EXPECT_EQ(static_cast<services::JsonScalar*>(back.value)->Text(), scalar->Text());
  scalar->Destroy();

  // A scalar made with false that was never given a text has nothing to write, so the writer fails
  // instead of leaving a gap in the document.
  services::JsonScalar* bare = services::MakeJsonScalar(nullptr, false);
  result_t result = omu::sOk;
  Write(bare, kCompact, &result);
  EXPECT_EQ(result, omu::errInvalidState);
  bare->Destroy();
}

TEST(JsonWriter, WideOutputTakesOnlySingleByteCharacters) {
  omu::types::u16string_t wide;
  services::JsonOutput<omu::types::u16string_t> out(&wide);
  // The result is the number of characters taken: a and b go in, the two UTF-8 bytes of é do not,
  // as neither is a character by itself. A wide é passed to Put is taken.
  EXPECT_EQ(out.Write("ab\xc3\xa9", 4), 2u);
  EXPECT_EQ(out.Put('\xc3'), 0u);
  EXPECT_EQ(out.Put(u'\u00e9'), 1u);
  EXPECT_EQ(wide, u"ab\u00e9");

  string_t narrow;
  services::JsonOutput<string_t> narrowOut(&narrow);
  const char16_t text[] = u"ok\u00e9";
  // The other way round the narrow output takes only the o and the k, since é would need more than
  // one byte.
  EXPECT_EQ(narrowOut.Write(text, 3), 2u);
  EXPECT_EQ(narrowOut.Fill(2, u'\u00e9'), 0u);
  EXPECT_EQ(narrowOut.Fill(2, u'x'), 2u);
  EXPECT_EQ(narrow, "okxx");
}

TEST(JsonModel, ValuesComeFromTheirAllocatorAndGoBack) {
  test_support::CountingAllocator allocator;
  {
    // The inner scope destroys the document before the second look at the allocator. The long
    // string needs a block of its own, so string storage is counted too.
    Document doc;
    ParseRange("{\"a\":[1,2,{\"b\":\"a string long enough to leave the inline buffer\"}],\"c\":\"x\"}", &doc,
               &allocator);
    ASSERT_EQ(doc.result, omu::sOk);
    EXPECT_GT(allocator.live(), 0);
  }
  EXPECT_EQ(allocator.live(), 0);

  // Every allocation of a parse failing in turn: the exception reaches the
  // caller and nothing stays allocated once the partial value is destroyed.
  for (int failAt = 0; failAt < 40; ++failAt) {
    FailingAtAllocator failing(failAt);
    Document doc;
    bool threw = false;
    try {
      ParseRange("{\"a\":[1,2],\"long\":\"a string long enough to leave the inline buffer\"}", &doc, &failing);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    if (!threw) {
      EXPECT_EQ(doc.result, omu::sOk);
    }
    // Destroyed by hand, since the count is checked while doc is still in scope. Clearing the
    // pointer keeps its destructor from destroying the value twice.
    if (doc.value) doc.value->Destroy();
    doc.value = nullptr;
    EXPECT_EQ(failing.inner.live(), 0) << failAt;
  }
}

}  // namespace
