// The JSON document model, reader and writer: documents accepted and refused,
// the writer's layouts, the stream input across its buffer boundary.
#include <gtest/gtest.h>

#include <string>

#include "omu/result_codes.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"
#include "forwarding_json_input.h"
#include "json_document_fixture.h"
#include "support/counting_allocator.h"
#include "support/memory_io.h"

namespace {

using namespace jsondoc;

struct AcceptCase {
  const char* input;
  const char* compact;
};

class JsonAccepted : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(JsonAccepted, ReadsAndWritesBackCompact) {
  const AcceptCase& c = GetParam();
  EXPECT_EQ(Canonical(c.input), c.compact);
  Document streamed;
  ParseStream(c.input, &streamed);
  ASSERT_EQ(streamed.result, omu::sOk);
  EXPECT_EQ(Write(streamed.value, kCompact), c.compact);
  const std::string text = c.input;
  const char* current = text.data();
  json_test::ForwardingJsonInput input(&current, text.data() + text.size());
  Document forwarded;
  forwarded.result = services::JsonParseValue(&input, &forwarded.value, nullptr);
  ASSERT_EQ(forwarded.result, omu::sOk);
  EXPECT_EQ(Write(forwarded.value, kCompact), c.compact);
  EXPECT_EQ(current, text.data() + text.size());
}

// A value and the whitespace after it are read, and nothing more: the next
// value of the same input reads on from there.
TEST(JsonReader, ReadingStopsAfterTheValue) {
  const std::string text = " [1, {\"a\": \"x\"}] \t\n{\"b\" => true}\r\n\"s\" 7";
  const char* expected[] = {"[1,{\"a\":\"x\"}]", "{\"b\":true}", "\"s\"", "7"};
  auto readAll = [&](services::IJsonInput* input) {
    for (const char* compact : expected) {
      Document doc;
      doc.result = services::JsonParseValue(input, &doc.value, nullptr);
      ASSERT_EQ(doc.result, omu::sOk) << compact;
      EXPECT_EQ(Write(doc.value, kCompact), compact);
    }
    Document none;
    EXPECT_EQ(services::JsonParseValue(input, &none.value, nullptr), omu::errInvalidState);
  };
  const char* current = text.data();
  services::JsonInputRange range(&current, text.data() + text.size());
  readAll(&range);
  current = text.data();
  json_test::ForwardingJsonInput forwarding(&current, text.data() + text.size());
  readAll(&forwarding);
  for (const size_t pad : {size_t{0}, size_t{505}}) {
    test_support::MemoryIO io(std::string(pad, ' ') + text);
    services::JsonInputIO stream(&io);
    readAll(&stream);
  }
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

// An input of a kind the reader does not know gives the results of the input
// it hands on, also where a key's separator is missing or cut by the end.
TEST(JsonReader, AnInputOfAnotherKindGivesWhatItHandsOn) {
  const std::string texts[] = {"{\"a\"=",  "{\"a\"",    "{\"a\" =",  "{\"a\"=x}", "{\"a\"=>", "{\"a\"=>1}",
                               "{\"a\":1", "{\"a\"=>1,", "[1,\"x\\", "{\"a\"=\n>1}"};
  for (const std::string& base : texts) {
    for (const size_t pad : {size_t{0}, size_t{507}, size_t{508}}) {
      const std::string text = std::string(pad, ' ') + base;
      Document ranged, forwardedRange;
      ParseRange(text, &ranged);
      const char* current = text.data();
      services::JsonInputRange range(&current, text.data() + text.size());
      json_test::ForwardingJsonInput overRange(&range);
      forwardedRange.result = services::JsonParseValue(&overRange, &forwardedRange.value, nullptr);
      EXPECT_EQ(forwardedRange.result, ranged.result) << pad << " " << base;

      Document streamed, forwardedStream;
      ParseStream(text, &streamed);
      test_support::MemoryIO io(text);
      services::JsonInputIO stream(&io);
      json_test::ForwardingJsonInput overStream(&stream);
      forwardedStream.result = services::JsonParseValue(&overStream, &forwardedStream.value, nullptr);
      EXPECT_EQ(forwardedStream.result, streamed.result) << pad << " " << base;
    }
  }
}

// A document that fails part way keeps the lists and hashes read so far, an
// item whose value failed holding null; a member whose separator is missing
// is not kept.
TEST(JsonReader, FailedDocumentsKeepWhatWasRead) {
  const std::string longKey(1001, 'k');
  const struct {
    std::string input;
    result_t expected;
    std::string partial;
  } cases[] = {
      {"{\"" + longKey + "\":", omu::errInvalidState, "{\"" + longKey + "\":null}"},
      {"[1,[2,{\"a\":", omu::errInvalidState, "[1,[2,{\"a\":null}]]"},
      {"{\"a\":1,\"b\"", omu::errNotFound, "{\"a\":1}"},
      {"[1,2", omu::errInvalidState, "[1,2]"},
  };
  for (const auto& c : cases) {
    Document doc;
    ParseRange(c.input, &doc);
    EXPECT_EQ(doc.result, c.expected) << c.input;
    ASSERT_NE(doc.value, nullptr) << c.input;
    EXPECT_EQ(Write(doc.value, kCompact), c.partial);
  }
}

// levels nested arrays or objects around inner.
std::string Nested(bool objects, uint32 levels, const std::string& inner) {
  std::string text;
  for (uint32 i = 1; i < levels; ++i) text += objects ? "{\"k\":" : "[";
  text += (objects ? "{" : "[") + inner + (objects ? "}" : "]");
  for (uint32 i = 1; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

struct NestingCase {
  bool objects;
  const char* inner;  // what the innermost container holds
};

class JsonNesting : public ::testing::TestWithParam<NestingCase> {};

// Arrays and objects alike nest kJsonMaxDepth deep and no deeper, whatever
// the innermost one holds.
TEST_P(JsonNesting, StopsPastTheBound) {
  const NestingCase& c = GetParam();
  for (const uint32 levels : {services::kJsonMaxDepth, services::kJsonMaxDepth + 1}) {
    const std::string text = Nested(c.objects, levels, c.inner);
    const result_t expected = levels <= services::kJsonMaxDepth ? omu::sOk : omu::errUnexpected;
    Document ranged, streamed;
    ParseRange(text, &ranged);
    ParseStream(text, &streamed);
    EXPECT_EQ(ranged.result, expected) << levels << " " << c.inner;
    EXPECT_EQ(streamed.result, expected) << levels << " " << c.inner;
    if (expected == omu::sOk) {
      EXPECT_EQ(Write(ranged.value, kCompact), text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, JsonNesting,
                         ::testing::Values(NestingCase{false, ""}, NestingCase{false, "1"}, NestingCase{true, ""},
                                           NestingCase{true, "\"v\":1"}));

TEST(JsonReader, HugeNestingIsRefused) {
  Document huge;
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
    Document doc;
    ParseRange("{\"a\":[1,2,{\"b\":\"a string long enough to leave the inline buffer\"}],\"c\":\"x\"}", &doc,
               &allocator);
    ASSERT_EQ(doc.result, omu::sOk);
    EXPECT_GT(allocator.live(), 0);
  }
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace
