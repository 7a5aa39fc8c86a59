/*
 * Reads one value from a character input into the tree model by recursive descent. Parser::Value
 * chooses the kind by the first character, and List and Hash call it back for their items one
 * level deeper, up to a fixed depth. The grammar is looser than JSON: bare tokens are kept as text
 * without a check, a comma may precede the closing bracket, and => may replace the colon.
 * Containers join the tree before they are filled, so a failed parse can leave a partial tree in
 * the caller's slot.
 */
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"
#include <cstring>

#include "json_utf8.h"

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;

namespace {

constexpr char kWhitespace[] = " \r\n\t";
constexpr uint32 kWhitespaceCount = 4;
// What ends a bare token.
constexpr char kTokenEnd[] = " \r\n\t[]{},\"";
constexpr uint32 kTokenEndCount = 10;

// Returns on sFalse as well as on errors. ReadUntil uses sFalse for the end of input, so its
// result is examined by hand instead.
#define JSON_TRY(expr)                          \
  do {                                          \
    const result_t json_result_ = (expr);       \
    if (json_result_ != omu::sOk) return json_result_; \
  } while (0)

result_t SkipWhitespace(IJsonInput* input) { return input->Skip(kWhitespace, kWhitespaceCount); }

// Four hex digits at text[*i..]; advances *i past them.
bool ReadHex4(const string_t& raw, string_t::size_type* i, uint32* unit) {
  // The position never passes the end of raw, so the subtraction can't wrap.
  if (raw.size() - *i < 4) return false;
  uint32 value = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = json_detail::HexValue(raw[*i + k]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32>(digit);
  }
  *i += 4;
  *unit = value;
  return true;
}

// \uXXXX after the "\u" at raw[*i]: one code point, a surrogate pair joined.
bool ReadUnicodeEscape(const string_t& raw, string_t::size_type* i, string_t* out) {
  uint32 unit = 0;
  if (!ReadHex4(raw, i, &unit)) return false;
  // A low surrogate can't come first; a high one must be followed at once by an escaped low one.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (raw.size() - *i < 2 || raw[*i] != '\\' || raw[*i + 1] != 'u') return false;
    *i += 2;
    uint32 low = 0;
    if (!ReadHex4(raw, i, &low) || low < 0xDC00 || low > 0xDFFF) return false;
    // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  json_detail::AppendUtf8(out, unit);
  return true;
}

// Unescapes raw (a string's text with its closing quote) into out, up to the
// first unescaped quote.
result_t Unescape(const string_t& raw, string_t* out) {
  for (string_t::size_type i = 0; i < raw.size();) {
    const char c = raw[i++];
    if (c == '"') return omu::sOk;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A backslash at the very end escapes nothing, so the text is broken.
    if (i == raw.size()) return omu::errUnexpected;
    const char e = raw[i++];
    switch (e) {
      case '"': out->push_back('"'); break;
      case '/': out->push_back('/'); break;
      case '\\': out->push_back('\\'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u':
        if (!ReadUnicodeEscape(raw, &i, out)) return omu::errUnexpected;
        break;
      default: return omu::errUnexpected;
    }
  }
  return omu::errUnexpected;
}

// True when the quote ending raw is preceded by an even run of backslashes.
bool EndsWithRealQuote(const string_t& raw) {
  string_t::size_type backslashes = 0;
  // Counts back from the quote. In a\" the one backslash escapes the quote; in a\\" the two form
  // an escaped backslash and the quote is real. The caller makes sure raw ends in a quote, so it
  // is not empty.
  for (string_t::size_type i = raw.size() - 1; i > 0 && raw[i - 1] == '\\'; --i) ++backslashes;
  return backslashes % 2 == 0;
}

// A string after its opening quote, into out; raw is scratch space.
result_t ReadString(IJsonInput* input, string_t* out, string_t& raw) {
  raw.clear();
  // ReadUntil stops at escaped quotes too, so raw keeps growing until it ends in a real one.
  for (;;) {
    const result_t result = input->ReadUntil(&raw, true, "\"", 1);
    if (result != omu::sOk) return result == omu::sFalse ? omu::errUnexpected : result;
    if (EndsWithRealQuote(raw)) break;
  }
  // Without a backslash there is nothing to unescape, and the text is copied whole except for its
  // closing quote.
  if (!std::memchr(raw.data(), '\\', raw.size())) {
    out->append(raw.data(), raw.size() - 1);
    return omu::sOk;
  }
  return Unescape(raw, out);
}

// Carries the input and allocator through the recursion. m_raw can be shared by all levels because
// ReadString is done with it before another value is read.
class Parser {
 public:
  Parser(IJsonInput* input, omu::IAllocator* allocator) : m_input(input), m_allocator(allocator) {}

  // Reads a value into slot; owner (may be null) is the container whose item
  // slot is, so that a scalar can be made in the item's block.
  result_t Value(IJsonValue** slot, uint32 depth, JsonContainer* owner = nullptr, JsonItem* item = nullptr) {
    // The outermost value has depth 0, so a value at kJsonMaxDepth itself is still read.
    if (depth > kJsonMaxDepth) return omu::errUnexpected;
    JSON_TRY(SkipWhitespace(m_input));
    char c = 0;
    JSON_TRY(m_input->Get(&c));
    result_t result = omu::sOk;
    switch (c) {
      case '"': {
        JsonScalar* scalar = NewScalar(slot, true, owner, item);
        result = ReadString(m_input, &scalar->Text(), m_raw);
        break;
      }
      case '[': {
        // Goes into the slot before it is filled, so that the tree owns it if reading stops
        // halfway.
        JsonList* list = MakeJsonList(m_allocator);
        *slot = list;
        result = List(list, depth);
        break;
      }
      case '{': {
        JsonHash* hash = MakeJsonHash(m_allocator);
        *slot = hash;
        result = Hash(hash, depth);
        break;
      }
      // These can't begin a value, but =, > and : do not end a bare token, so a=b is read as one
      // token.
      case ',': case ':': case '=': case '>': case ']': case '}':
        return omu::errUnexpected;
      default: {
        JsonScalar* scalar = NewScalar(slot, false, owner, item);
        // The first character is already consumed and has to be put back in front of the rest.
        scalar->Text().push_back(c);
        const result_t read = m_input->ReadUntil(&scalar->Text(), false, kTokenEnd, kTokenEndCount);
        // sFalse is the end of input, which may rightly end a bare token, as in a document that is
        // just 42.
        if (read != omu::sOk && read != omu::sFalse) result = read;
        break;
      }
    }
    JSON_TRY(result);
    // Leaves the input at the comma or bracket that List and Hash read next.
    return SkipWhitespace(m_input);
  }

 private:
  JsonScalar* NewScalar(IJsonValue** slot, bool quoted, JsonContainer* owner, JsonItem* item) {
    // MakeItemScalar sets the item's value, which is the very slot passed in, so the slot needs no
    // separate store.
    if (owner) return owner->MakeItemScalar(item, quoted);
    JsonScalar* scalar = MakeJsonScalar(m_allocator, quoted);
    *slot = scalar;
    return scalar;
  }

  result_t List(JsonList* list, uint32 depth) {
    JSON_TRY(SkipWhitespace(m_input));
    char c = 0;
    // Only looks at the character, because it may be the first of the item's value, which Value
    // reads itself. Hash can consume it, since ReadString starts after the opening quote.
    JSON_TRY(m_input->Peek(&c));
    for (;;) {
      if (c == ']') return m_input->Get(&c);
      JsonItem* item = list->AppendItem();
      JSON_TRY(Value(&item->value, depth + 1, list, item));
      JSON_TRY(m_input->Get(&c));
      if (c == ']') return omu::sOk;
      if (c != ',') return omu::errUnexpected;
      JSON_TRY(SkipWhitespace(m_input));
      JSON_TRY(m_input->Peek(&c));
    }
  }

  result_t Hash(JsonHash* hash, uint32 depth) {
    JSON_TRY(SkipWhitespace(m_input));
    char c = 0;
    JSON_TRY(m_input->Get(&c));
    string_t key;
    for (;;) {
      if (c == '}') return omu::sOk;
      if (c != '"') return omu::errUnexpected;
      key.clear();
      JSON_TRY(ReadString(m_input, &key, m_raw));
      JSON_TRY(SkipWhitespace(m_input));
      // A failed try for the colon consumes nothing, so => can be tried at the same place.
      if (m_input->Expect(":", 1) != omu::sOk) JSON_TRY(m_input->Expect("=>", 2));
      JsonItem* item = nullptr;
      JSON_TRY(hash->AddItem(JsonRange{key.data(), key.data() + key.size()}, &item));
      JSON_TRY(Value(&item->value, depth + 1, hash, item));
      JSON_TRY(m_input->Get(&c));
      if (c == '}') return omu::sOk;
      if (c != ',') return omu::errUnexpected;
      JSON_TRY(SkipWhitespace(m_input));
      JSON_TRY(m_input->Get(&c));
    }
  }

  IJsonInput* m_input;
  omu::IAllocator* m_allocator;
  string_t m_raw;
};

}  // namespace

result_t JsonParseValue(IJsonInput* input, IJsonValue** slot, omu::IAllocator* allocator) {
  if (!input || !slot) return omu::errInvalidArgument;
  // Reading stops after the value and the whitespace behind it; whatever follows is not examined.
  return Parser(input, allocator).Value(slot, 0);
}

}  // namespace services
