#include <cstring>

#include "json_container_parts.h"
#include "omu/storage/json/json_model.h"
#include "omu/storage/json/json_text.h"

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;

namespace {

void Emit(IJsonOutput* out, const char* data, uint32 count) {
  if (out->Write(data, count) != count) out->SetBad();
}

void EmitChar(IJsonOutput* out, char c) {
  if (out->Put(c) != 1) out->SetBad();
}

void EmitBlanks(IJsonOutput* out, uint32 count) {
  if (count && out->Fill(count, ' ') != count) out->SetBad();
}

result_t Outcome(const IJsonOutput* out) { return out->Good() ? omu::sOk : omu::errOutOfMemory; }

// The escape of byte c, or null when it goes out unchanged.
const char* EscapeOf(unsigned char c) {
  switch (c) {
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 12: return "\\f";
    case 13: return "\\r";
    case '"': return "\\\"";
    case '/': return "\\/";
    case '\\': return "\\\\";
    default: return nullptr;
  }
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '/' || c == '\\'; }

// A scalar's text: quoted and escaped, or bare (an empty bare text cannot be written).
result_t WriteScalarText(IJsonOutput* out, const char* text, std::size_t length, bool quoted) {
  if (quoted) {
    EmitChar(out, '"');
    WriteJsonString(out, text, length);
    EmitChar(out, '"');
  } else {
    if (length == 0) return omu::errInvalidState;
    Emit(out, text, static_cast<uint32>(length));
  }
  return Outcome(out);
}

}  // namespace

// Aligned as the reader's string scan is, for the same reason.
[[gnu::aligned(64)]] result_t WriteJsonString(IJsonOutput* out, const char* text, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;
  while (plain < length && !NeedsEscape(static_cast<unsigned char>(text[plain]))) ++plain;
  if (plain == length) {
    Emit(out, text, static_cast<uint32>(length));
    return Outcome(out);
  }
  string_t escaped;
  escaped.reserve(static_cast<string_t::size_type>(length));
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (const char* escape = EscapeOf(c)) {
      escaped.append(escape);
    } else if (c < 0x20) {
      // Other control characters cannot stand raw in a JSON string.
      const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      escaped.append(code, 6);
    } else {
      escaped.push_back(static_cast<char>(c));
    }
  }
  Emit(out, escaped.data(), static_cast<uint32>(escaped.size()));
  return Outcome(out);
}

result_t WriteJsonValue(const IJsonValue* value, IJsonOutput* out, bool newlineBefore, uint32 indent,
                        const JsonFormat& format) {
  if (!value) {
    Emit(out, "null", 4);
    return Outcome(out);
  }
  return value->Write(out, newlineBefore, indent, &format);
}

result_t JsonScalar::Write(IJsonOutput* out, bool, uint32, const JsonFormat*) const {
  return WriteScalarText(out, m_text.data(), m_text.size(), m_quoted);
}

result_t JsonContainer::Write(IJsonOutput* out, bool newlineBefore, uint32 indent, const JsonFormat* format) const {
  const bool space = format->step >= 0;
  const bool compact = format->mode < 0;
  const bool hash = IsHash();
  const char open = hash ? '{' : '[';
  const char close = hash ? '}' : ']';

  if (compact) {
    EmitChar(out, open);
    if (space) EmitChar(out, ' ');
  } else {
    if (newlineBefore) {
      EmitChar(out, '\n');
      EmitBlanks(out, indent);
    }
    EmitChar(out, open);
    EmitChar(out, '\n');
  }

  const uint32 itemIndent = format->step >= 0 ? indent + static_cast<uint32>(format->step) : indent;
  const uint32 memberShift = compact ? 0 : static_cast<uint32>(format->mode);
  result_t failed = omu::sOk;
  JsonItemWalk walk(*this);
  uint32 i = 0;
  for (const JsonItem* item = walk.Next(); item && out->Good(); item = walk.Next(), ++i) {
    if (i > 0) {
      EmitChar(out, ',');
      if (itemIndent > 0) {
        EmitChar(out, '\n');
      } else if (space) {
        EmitChar(out, ' ');
      }
    }
    EmitBlanks(out, itemIndent);
    if (hash) {
      const JsonRange key = json_detail::KeyOf(item);
      EmitChar(out, '"');
      WriteJsonString(out, key.begin, static_cast<std::size_t>(key.end - key.begin));
      EmitChar(out, '"');
      if (format->arrow) {
        space ? Emit(out, " => ", 4) : Emit(out, "=>", 2);
      } else {
        space ? Emit(out, ": ", 2) : Emit(out, ":", 1);
      }
    }
    result_t result;
    if (json_detail::TextIsValue(item)) {
      const JsonRange text = json_detail::InlineText(item, hash);
      result = WriteScalarText(out, text.begin, static_cast<std::size_t>(text.end - text.begin),
                               (item->state & json_detail::kQuoted) != 0);
    } else if (hash) {
      result = WriteJsonValue(item->value, out, i > 0, itemIndent + memberShift, *format);
    } else {
      result = WriteJsonValue(item->value, out, false, itemIndent, *format);
    }
    if (result != omu::sOk) {
      failed = result;
      break;
    }
  }

  if (compact) {
    if (space) EmitChar(out, ' ');
    EmitChar(out, close);
  } else {
    EmitChar(out, '\n');
    EmitBlanks(out, indent);
    EmitChar(out, close);
  }
  return failed != omu::sOk ? failed : Outcome(out);
}

}  // namespace services
