#include "omu/storage/json/json_io.h"

#include <cstring>

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using omu::types::u16string_t;

namespace {

bool InSet(char c, const char* set, uint32 count) {
  for (uint32 i = 0; i < count; ++i)
    if (set[i] == c) return true;
  return false;
}



// A character that stands alone in the multibyte text (UTF-8): below 0x80.
bool IsSingleUnit(uint32 c) { return c < 0x80; }

}  // namespace

// Keeps the table of the last set asked for, known by its address and length and not by its
// content. A set must therefore stay unchanged while it is in use here.
const bool* JsonInputRange::StopTable::For(const char* set, uint32 count) {
  if (set != m_set || count != m_count) {
    std::memset(m_member, 0, sizeof(m_member));
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    for (uint32 i = 0; i < count; ++i) m_member[static_cast<unsigned char>(set[i])] = true;
    m_set = set;
    m_count = count;
  }
  return m_member;
}

result_t JsonInputRange::Get(char* c) {
  if (AtEnd()) return omu::errInvalidState;
  *c = *(*m_current)++;
  return omu::sOk;
}

result_t JsonInputRange::Peek(char* c) {
  if (AtEnd()) return omu::errInvalidState;
  *c = **m_current;
  return omu::sOk;
}

result_t JsonInputRange::Skip(const char* set, uint32 count) {
  while (!AtEnd() && InSet(**m_current, set, count)) ++*m_current;
  return omu::sOk;
}

// Appends to text instead of replacing it, which lets JsonInputIO collect one token over several
// buffers. sFalse means the data ran out before a stop was met. From ab"c with a quote as the
// stop, include gives ab" and leaves c; without include the quote is left too.
result_t JsonInputRange::ReadUntil(string_t* text, bool include, const char* set, uint32 count) {
  const char* start = *m_current;
  const char* p = start;
  if (count == 1) {
    p = static_cast<const char*>(std::memchr(start, set[0], static_cast<std::size_t>(m_end - start)));
    if (!p) p = m_end;
  } else {
    const bool* stops = m_stops.For(set, count);
    while (p != m_end && !stops[static_cast<unsigned char>(*p)]) ++p;
  }
  const bool met = p != m_end;
  if (met && include) ++p;
  text->append(start, static_cast<string_t::size_type>(p - start));
  *m_current = p;
  return met ? omu::sOk : omu::sFalse;
}

// Nothing is consumed on a mismatch, so another text can be tried at the same place.
result_t JsonInputRange::Expect(const char* text, uint32 count) {
  if (Left() < count || std::memcmp(*m_current, text, count) != 0) return omu::errNotFound;
  *m_current += count;
  return omu::sOk;
}

uint32 JsonOutput<string_t>::Put(char c) {
  m_target->push_back(c);
  return 1;
}

uint32 JsonOutput<string_t>::Put(char16_t c) {
  if (!IsSingleUnit(c)) return 0;
  m_target->push_back(static_cast<char>(c));
  return 1;
}

uint32 JsonOutput<string_t>::Fill(uint32 count, char c) {
  m_target->append(count, c);
  return count;
}

uint32 JsonOutput<string_t>::Fill(uint32 count, char16_t c) {
  if (!IsSingleUnit(c)) return 0;
  m_target->append(count, static_cast<char>(c));
  return count;
}

uint32 JsonOutput<string_t>::Write(const char* data, uint32 count) {
  m_target->append(data, count);
  return count;
}

// Stops at the first unit that is not ASCII and returns its index, so a caller can carry on from
// there.
uint32 JsonOutput<string_t>::Write(const char16_t* data, uint32 count) {
  uint32 written = 0;
  while (written < count && IsSingleUnit(data[written])) {
    m_target->push_back(static_cast<char>(data[written]));
    ++written;
  }
  return written;
}

// A byte of a multibyte sequence is refused, because it is not a character on its own.
uint32 JsonOutput<u16string_t>::Put(char c) {
  if (!IsSingleUnit(static_cast<unsigned char>(c))) return 0;
  m_target->push_back(static_cast<char16_t>(c));
  return 1;
}

uint32 JsonOutput<u16string_t>::Put(char16_t c) {
  m_target->push_back(c);
  return 1;
}

uint32 JsonOutput<u16string_t>::Fill(uint32 count, char c) {
  if (!IsSingleUnit(static_cast<unsigned char>(c))) return 0;
  m_target->append(count, static_cast<char16_t>(c));
  return count;
}

uint32 JsonOutput<u16string_t>::Fill(uint32 count, char16_t c) {
  m_target->append(count, c);
  return count;
}

uint32 JsonOutput<u16string_t>::Write(const char* data, uint32 count) {
  uint32 written = 0;
  while (written < count && IsSingleUnit(static_cast<unsigned char>(data[written]))) {
    m_target->push_back(static_cast<char16_t>(data[written]));
    ++written;
  }
  return written;
}

uint32 JsonOutput<u16string_t>::Write(const char16_t* data, uint32 count) {
  m_target->append(data, count);
  return count;
}

}  // namespace services

namespace services {

// Leaves unread data alone and reads on only when the range is used up. A successful read of 0
// bytes is the end of the stream, reported as errInvalidState, which the methods below test for.
omu::result_t JsonInputIO::Fill() {
  if (!m_range.AtEnd()) return omu::sOk;
  omu::uint32 read = 0;
  const omu::result_t result = m_stream->Read(m_buffer, kBufferSize, &read);
  if (result != omu::sOk) return result;
  if (read == 0) return omu::errInvalidState;
  m_current = m_buffer;
  // The range moves m_current through this pointer, so the object and its range share one read
  // position.
  m_range.Reset(&m_current, m_buffer + read);
  return omu::sOk;
}

omu::result_t JsonInputIO::Window(const char** begin, const char** end) {
  const omu::result_t filled = Fill();
  if (filled != omu::sOk) return filled;
  *begin = m_current;
  *end = m_range.End();
  return omu::sOk;
}

omu::result_t JsonInputIO::Get(char* c) {
  const omu::result_t filled = Fill();
  return filled != omu::sOk ? filled : m_range.Get(c);
}

omu::result_t JsonInputIO::Peek(char* c) {
  const omu::result_t filled = Fill();
  return filled != omu::sOk ? filled : m_range.Peek(c);
}

// Whitespace may run past the buffer, hence the loop. Reaching the end of the stream is a success
// here.
omu::result_t JsonInputIO::Skip(const char* set, omu::uint32 count) {
  for (;;) {
    const omu::result_t filled = Fill();
    if (filled == omu::errInvalidState) return omu::sOk;
    if (filled != omu::sOk) return filled;
    m_range.Skip(set, count);
    if (!m_range.AtEnd()) return omu::sOk;
  }
}

omu::result_t JsonInputIO::ReadUntil(omu::types::string_t* text, bool include, const char* set, omu::uint32 count) {
  for (;;) {
    const omu::result_t filled = Fill();
    if (filled == omu::errInvalidState) return omu::sFalse;
    if (filled != omu::sOk) return filled;
    // Anything but sOk means this buffer held no stop; its text has been appended and the next
    // buffer continues it.
    if (m_range.ReadUntil(text, include, set, count) == omu::sOk) return omu::sOk;
  }
}

omu::result_t JsonInputIO::Expect(const char* text, omu::uint32 count) {
  // Within the buffer, nothing is consumed on a mismatch.
  const omu::result_t filled = Fill();
  if (filled == omu::errInvalidState) return count == 0 ? omu::sOk : omu::errNotFound;
  if (filled != omu::sOk) return filled;
  if (m_range.Left() >= count) return m_range.Expect(text, count);
  // The text crosses the end of the buffer, so it is compared in pieces: with 1 byte left, => is
  // checked as 1 and 1. Pieces that matched are consumed even if a later one differs. A text of
  // one character never gets here, because Fill has left at least one byte.
  while (count > 0) {
    const omu::result_t more = Fill();
    // At least one piece has matched by the time the stream can end here, so this is a broken text
    // and not a plain mismatch.
    if (more == omu::errInvalidState) return omu::errUnexpected;
    if (more != omu::sOk) return more;
    const omu::uint32 piece = m_range.Left() < count ? m_range.Left() : count;
    if (m_range.Expect(text, piece) != omu::sOk) return omu::errNotFound;
    text += piece;
    count -= piece;
  }
  return omu::sOk;
}

}  // namespace services
