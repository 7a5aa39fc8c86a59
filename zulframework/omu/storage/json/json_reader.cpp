// The reader: one pass over the input, without recursion. The items of every
// container still open lie in a scratch stack, laid out as they will lie in
// the container (json_item.h), scalar texts inline; a container is made in
// one piece of the document's arena when it closes, and a long one moves its
// items into chunks as it goes, so that the scratch stays small.
#include <cstring>

#include "json_container_parts.h"
#include "json_read_cursor.h"
#include "json_scratch.h"
#include "json_utf8.h"
#include "omu/alloc/alloc_size.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"

namespace services {

using omu::result_t;
using omu::uint32;

namespace {

#define JSON_TRY(expr)                                 \
  do {                                                 \
    const result_t json_result_ = (expr);              \
    if (json_result_ != omu::sOk) return json_result_; \
  } while (0)

struct CharSet {
  bool member[256];
};

constexpr CharSet MakeSet(const char* chars) {
  CharSet set{};
  for (; *chars; ++chars) set.member[static_cast<unsigned char>(*chars)] = true;
  return set;
}

constexpr CharSet kWhitespace = MakeSet(" \r\n\t");
// What ends a bare token.
constexpr CharSet kTokenEnd = MakeSet(" \r\n\t[]{},\"");
// What interrupts the plain run of a string.
constexpr CharSet kStringStop = MakeSet("\"\\");

bool In(const CharSet& set, char c) { return set.member[static_cast<unsigned char>(c)]; }

// A container's items moved into chunks once its scratch holds this much.
constexpr std::size_t kChunkBytes = 16384;
constexpr std::size_t kNoItem = ~std::size_t{0};

template <class Cursor>
class Reader {
 public:
  Reader(Cursor* cursor, omu::IAllocator* allocator) noexcept
      : m_cursor(*cursor), m_allocator(allocator), m_scratch(allocator) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  ~Reader() {
    if (m_arena) Abandon();
  }

  // Reads one value into *slot; on failure the containers read so far stay there.
  result_t Read(IJsonValue** slot) {
    m_slot = slot;
    const result_t result = Parse();
    if (result != omu::sOk) Unwind();
    m_cursor.Finish();
    return result;
  }

 private:
  struct Level {
    std::size_t start;   // scratch offset of the level's first item
    std::size_t item;    // scratch offset of the item being read
    JsonChunk* chunks;   // items moved out of the scratch already
    uint32 count;
    bool keyed;
    bool open;           // the item's value is not complete
    bool keyPending;     // a hash item whose key has no separator yet
  };

  result_t Parse() {
    bool valueDone = false;
    for (;;) {
      if (!valueDone) {
        JSON_TRY(SkipWhitespace());
        JSON_TRY(Need());
        const char c = *m_cursor.at++;
        if (c == '[' || c == '{') {
          JSON_TRY(Open(c == '{'));
          JSON_TRY(First(&valueDone));
          continue;
        }
        JSON_TRY(Scalar(c));
      }
      JSON_TRY(SkipWhitespace());
      if (m_depth == 0) return omu::sOk;
      JSON_TRY(Next(&valueDone));
    }
  }

  // After "[" or "{": the end of an empty container or the first item.
  result_t First(bool* valueDone) {
    JSON_TRY(SkipWhitespace());
    if (!Top().keyed) return ListItemOrEnd(valueDone);
    char c = 0;
    JSON_TRY(Get(&c));
    return MemberOrEnd(c, valueDone);
  }

  // After an item's value: the separator, then the next item or the end.
  result_t Next(bool* valueDone) {
    char c = 0;
    JSON_TRY(Get(&c));
    const bool keyed = Top().keyed;
    if (c == (keyed ? '}' : ']')) return CloseValue(valueDone);
    if (c != ',') return omu::errUnexpected;
    JSON_TRY(SkipWhitespace());
    if (!keyed) return ListItemOrEnd(valueDone);
    JSON_TRY(Get(&c));
    return MemberOrEnd(c, valueDone);
  }

  result_t ListItemOrEnd(bool* valueDone) {
    JSON_TRY(Need());
    if (*m_cursor.at == ']') {
      ++m_cursor.at;
      return CloseValue(valueDone);
    }
    BeginItem();
    *valueDone = false;
    return omu::sOk;
  }

  // c: the character after "{" or after a comma.
  result_t MemberOrEnd(char c, bool* valueDone) {
    if (c == '}') return CloseValue(valueDone);
    if (c != '"') return omu::errUnexpected;
    JSON_TRY(BeginMember());
    *valueDone = false;
    return omu::sOk;
  }

  result_t CloseValue(bool* valueDone) {
    Close();
    *valueDone = true;
    return omu::sOk;
  }

  // c: the value's first character, consumed.
  result_t Scalar(char c) {
    switch (c) {
      case ',': case ':': case '=': case '>': case ']': case '}':
        return omu::errUnexpected;
      default:
        break;
    }
    m_textStart = m_scratch.Size();
    if (c == '"') {
      JSON_TRY(ReadString());
    } else {
      m_scratch.Append(&c, 1);
      JSON_TRY(ReadToken());
    }
    FinishText(c == '"');
    return omu::sOk;
  }

  Level& Top() noexcept { return m_levels[m_depth - 1]; }
  JsonItem* ItemAt(std::size_t offset) noexcept { return reinterpret_cast<JsonItem*>(m_scratch.At(offset)); }

  result_t Open(bool keyed) {
    if (m_depth == kJsonMaxDepth) return omu::errUnexpected;
    if (!m_arena) m_arena = JsonArena::Create(m_allocator);
    // The item holding the new container ends here, so the new items start aligned.
    m_scratch.Pad8();
    m_levels[m_depth++] = Level{m_scratch.Size(), kNoItem, nullptr, 0, keyed, false, false};
    return omu::sOk;
  }

  // Starts an item of the innermost container (with its key's room for a hash).
  JsonItem* StartItem(std::size_t keyRoom) {
    Level& level = Top();
    if (m_scratch.Size() - level.start >= kChunkBytes) MoveToChunk(&level);
    level.item = m_scratch.Size();
    char* bytes = m_scratch.Grow(json_detail::kItemHeader + keyRoom);
    JsonItem* item = reinterpret_cast<JsonItem*>(bytes);
    item->value = nullptr;
    item->state = 0;
    ++level.count;
    level.open = true;
    return item;
  }

  void BeginItem() { StartItem(0); }

  // After a member's opening quote: its key, the separator, then its value.
  result_t BeginMember() {
    StartItem(2);
    Top().keyPending = true;
    const std::size_t keyStart = m_scratch.Size();
    JSON_TRY(ReadString());
    const std::size_t length = m_scratch.Size() - keyStart;
    if (length >= json_detail::kLongKey) {
      // The length field holds 32 bits; a longer key is refused as an
      // IAllocator refuses such a size, also on the process heap.
      omu::detail::CheckedAllocSize(length);
      m_scratch.Grow(4);
      char* key = m_scratch.At(keyStart);
      std::memmove(key + 4, key, length);
    }
    json_detail::WriteKeyLength(m_scratch.At(keyStart - 2), length);
    JSON_TRY(SkipWhitespace());
    JSON_TRY(Separator());
    Top().keyPending = false;
    return omu::sOk;
  }

  // ":" or "=>" after a key.
  result_t Separator() {
    if constexpr (Cursor::kInputExpects) {
      return m_cursor.ExpectSeparator();
    } else {
      return WindowSeparator();
    }
  }

  // The separator from the window of a memory or stream input.
  result_t WindowSeparator() {
    result_t result = Need();
    if (result == omu::errInvalidState) return omu::errNotFound;
    JSON_TRY(result);
    if (*m_cursor.at == ':') {
      ++m_cursor.at;
      return omu::sOk;
    }
    if (*m_cursor.at != '=') return omu::errNotFound;
    ++m_cursor.at;
    result = Need();
    if (result == omu::errInvalidState) return Cursor::kEndInsideArrow;
    JSON_TRY(result);
    if (*m_cursor.at != '>') return omu::errNotFound;
    ++m_cursor.at;
    return omu::sOk;
  }

  // The text read since m_textStart becomes the value: the top scalar, or the
  // current item's inline text.
  void FinishText(bool quoted) {
    const std::size_t length = m_scratch.Size() - m_textStart;
    if (m_depth == 0) {
      omu::types::string_t text(m_scratch.At(m_textStart), length, omu::Allocator<char>(m_allocator));
      JsonScalar* scalar = MakeJsonScalar(m_allocator, quoted);
      scalar->Text().swap(text);
      *m_slot = scalar;
      m_scratch.Resize(m_textStart);
      return;
    }
    Level& level = Top();
    if (length > json_detail::kMaxInlineText) {
      const char* text = m_scratch.At(m_textStart);
      ItemAt(level.item)->value =
          json_detail::ContainerAccess::MakeScalar(m_arena, JsonRange{text, text + length}, quoted);
      m_scratch.Resize(m_textStart);
    } else {
      *m_scratch.Grow(1) = '\0';
      ItemAt(level.item)->state = json_detail::kHasText | json_detail::kTextIsValue |
                                  (quoted ? json_detail::kQuoted : 0) | static_cast<uint32>(length);
    }
    m_scratch.Pad8();
    level.open = false;
  }

  // Moves the items of level from the scratch into a chunk of their own.
  void MoveToChunk(Level* level) {
    const std::size_t bytes = m_scratch.Size() - level->start;
    JsonChunk* chunk = json_detail::ContainerAccess::MakeChunk(m_arena, bytes);
    std::memcpy(chunk->Data(), m_scratch.At(level->start), bytes);
    chunk->used = static_cast<uint32>(bytes);
    if (level->chunks) {
      level->chunks->last->next = chunk;
      level->chunks->last = chunk;
    } else {
      level->chunks = chunk;
    }
    m_scratch.Resize(level->start);
  }

  // Makes the innermost container and gives it to its item or to the slot.
  void Close() {
    Level& level = Top();
    if (level.chunks && m_scratch.Size() > level.start) MoveToChunk(&level);
    const bool top = m_depth == 1;
    const std::size_t bytes = m_scratch.Size() - level.start;
    JsonContainer* container = json_detail::ContainerAccess::Make(
        m_arena, level.keyed, top, m_scratch.At(level.start), bytes, level.count, level.chunks);
    m_scratch.Resize(level.start);
    --m_depth;
    if (top) {
      *m_slot = container;
      m_arena = nullptr;
      return;
    }
    Level& parent = Top();
    ItemAt(parent.item)->value = container;
    parent.open = false;
  }

  // After a failure: the containers still open are closed with what they
  // hold; an item whose value failed stays with a null value, a member whose
  // separator failed goes.
  void Unwind() {
    while (m_depth > 0) {
      Level& level = Top();
      if (level.open) {
        if (level.keyPending) {
          m_scratch.Resize(level.item);
          --level.count;
        } else {
          JsonItem* item = ItemAt(level.item);
          item->value = nullptr;
          item->state = 0;
          const std::size_t keyBytes = level.keyed ? json_detail::KeyFieldBytes(json_detail::KeyLength(item)) : 0;
          m_scratch.Resize(level.item + json_detail::kItemHeader + keyBytes);
          m_scratch.Pad8();
        }
        level.open = false;
      }
      Close();
    }
  }

  // After an exception: frees what was made. Only values on memory of their
  // own need a walk; the rest goes with the arena.
  void Abandon() noexcept {
    if (m_arena->NeedsWalk()) {
      for (uint32 d = 0; d < m_depth; ++d) {
        const Level& level = m_levels[d];
        for (JsonChunk* chunk = level.chunks; chunk; chunk = chunk->next)
          DisposeItems(level.keyed, chunk->Data(), chunk->Data() + chunk->used);
        const std::size_t end = level.open ? level.item : m_scratch.Size();
        DisposeItems(level.keyed, m_scratch.At(level.start), m_scratch.At(end));
      }
    }
    m_arena->Release();
    m_arena = nullptr;
  }

  void DisposeItems(bool keyed, char* at, char* end) noexcept {
    while (at < end) {
      JsonItem* item = reinterpret_cast<JsonItem*>(at);
      at += json_detail::SizeOf(item, keyed);
      if (!json_detail::TextIsValue(item) && item->value)
        json_detail::ContainerAccess::DisposeValue(m_arena, item->value, true);
    }
  }

  result_t Need() { return m_cursor.at != m_cursor.end ? omu::sOk : m_cursor.Fill(); }

  result_t Get(char* c) {
    JSON_TRY(Need());
    *c = *m_cursor.at++;
    return omu::sOk;
  }

  result_t SkipWhitespace() {
    for (;;) {
      const char* p = m_cursor.at;
      const char* end = m_cursor.end;
      while (p != end && In(kWhitespace, *p)) ++p;
      m_cursor.at = p;
      if (p != end) return omu::sOk;
      const result_t filled = m_cursor.Fill();
      if (filled == omu::errInvalidState) return omu::sOk;
      JSON_TRY(filled);
    }
  }

  // Appends the characters of the window up to one of stops and moves past
  // them; false when the window ended first.
  bool AppendUntil(const CharSet& stops) {
    const char* p = m_cursor.at;
    const char* end = m_cursor.end;
    const char* run = p;
    while (p != end && !In(stops, *p)) ++p;
    m_scratch.Append(run, static_cast<std::size_t>(p - run));
    m_cursor.at = p;
    return p != end;
  }

  // The rest of a bare token, up to what ends it or the end of input.
  result_t ReadToken() {
    while (!AppendUntil(kTokenEnd)) {
      const result_t filled = m_cursor.Fill();
      if (filled == omu::errInvalidState) return omu::sOk;
      JSON_TRY(filled);
    }
    return omu::sOk;
  }

  // A string's text after its opening quote, unescaped, through its closing
  // quote. Aligned so that its scanning loop lies the same way wherever the
  // code before it ends: placed across a fetch boundary it runs a third slower.
  [[gnu::aligned(64)]] result_t ReadString() {
    for (;;) {
      if (!AppendUntil(kStringStop)) {
        const result_t filled = m_cursor.Fill();
        if (filled == omu::errInvalidState) return omu::errUnexpected;
        JSON_TRY(filled);
        continue;
      }
      if (*m_cursor.at++ == '"') return omu::sOk;
      JSON_TRY(Escape());
    }
  }

  // The next character of a string; its end is unexpected.
  result_t StringChar(char* c) {
    const result_t result = Get(c);
    return result == omu::errInvalidState ? omu::errUnexpected : result;
  }

  // After a backslash.
  result_t Escape() {
    char e = 0;
    JSON_TRY(StringChar(&e));
    char c;
    switch (e) {
      case '"': case '/': case '\\': c = e; break;
      case 'b': c = '\b'; break;
      case 'f': c = '\f'; break;
      case 'n': c = '\n'; break;
      case 'r': c = '\r'; break;
      case 't': c = '\t'; break;
      case 'u': return UnicodeEscape();
      default: return omu::errUnexpected;
    }
    m_scratch.Append(&c, 1);
    return omu::sOk;
  }

  result_t Hex4(uint32* unit) {
    uint32 value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = 0;
      JSON_TRY(StringChar(&c));
      const int digit = json_detail::HexValue(c);
      if (digit < 0) return omu::errUnexpected;
      value = value * 16 + static_cast<uint32>(digit);
    }
    *unit = value;
    return omu::sOk;
  }

  // After "\u": one code point, a surrogate pair joined, as UTF-8.
  result_t UnicodeEscape() {
    uint32 unit = 0;
    JSON_TRY(Hex4(&unit));
    if (unit >= 0xDC00 && unit <= 0xDFFF) return omu::errUnexpected;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char backslash = 0, u = 0;
      JSON_TRY(StringChar(&backslash));
      JSON_TRY(StringChar(&u));
      if (backslash != '\\' || u != 'u') return omu::errUnexpected;
      uint32 low = 0;
      JSON_TRY(Hex4(&low));
      if (low < 0xDC00 || low > 0xDFFF) return omu::errUnexpected;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    char bytes[4];
    m_scratch.Append(bytes, json_detail::EncodeUtf8(bytes, unit));
    return omu::sOk;
  }

  Cursor& m_cursor;
  omu::IAllocator* m_allocator;
  json_detail::JsonScratch m_scratch;
  JsonArena* m_arena = nullptr;  // until the top container takes it
  IJsonValue** m_slot = nullptr;
  std::size_t m_textStart = 0;
  uint32 m_depth = 0;
  Level m_levels[kJsonMaxDepth];
};

template <class Cursor, class Input>
result_t ReadWith(Input* input, IJsonValue** slot, omu::IAllocator* allocator) {
  Cursor cursor(input);
  return Reader<Cursor>(&cursor, allocator).Read(slot);
}

}  // namespace

result_t JsonParseValue(IJsonInput* input, IJsonValue** slot, omu::IAllocator* allocator) {
  if (!input || !slot) return omu::errInvalidArgument;
  if (auto* range = dynamic_cast<JsonInputRange*>(input))
    return ReadWith<json_detail::RangeCursor>(range, slot, allocator);
  if (auto* stream = dynamic_cast<JsonInputIO*>(input))
    return ReadWith<json_detail::StreamCursor>(stream, slot, allocator);
  return ReadWith<json_detail::InputCursor>(input, slot, allocator);
}

}  // namespace services
