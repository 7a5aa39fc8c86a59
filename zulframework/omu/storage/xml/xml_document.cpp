#include "xml_document.h"

#include <cstring>
#include <vector>

#include "omu/fileio/file_open.h"
#include "omu/fileio/stream_content.h"
#include "omu/result_codes.h"
#include "omu/rtl/check.h"
#include "omu/text/conversions.h"
#include "omu/trace/trace.h"
#include "xml_chars.h"
#include "xml_printer.h"

namespace services {
namespace xml {

namespace {

// Skips to just past the first occurrence of end after p, or to the end.
const char* SkipPast(const char* p, const char* end) {
  const char* found = std::strstr(p, end);
  return found ? found + std::strlen(end) : p + std::strlen(p);
}

// An upper bound of the element nesting of text, without parsing it: start tags
// that do not close themselves count up, end tags down; comments, CDATA,
// processing instructions, declarations and quoted attribute values are skipped.
bool NestingWithin(const char* p, unsigned limit) {
  unsigned depth = 0;
  while ((p = std::strchr(p, '<')) != nullptr) {
    if (std::strncmp(p, "<!--", 4) == 0) {
      p = SkipPast(p + 4, "-->");
    } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      p = SkipPast(p + 9, "]]>");
    } else if (p[1] == '?') {
      p = SkipPast(p + 2, "?>");
    } else if (p[1] == '!') {
      p = SkipPast(p + 2, ">");
    } else if (p[1] == '/') {
      if (depth > 0) --depth;
      p = SkipPast(p + 2, ">");
    } else {
      // To the tag's end, stepping over quoted values whole.
      ++p;
      for (;;) {
        p += std::strcspn(p, "\"'>");
        if (*p != '"' && *p != '\'') break;
        const char* close = std::strchr(p + 1, *p);
        p = close ? close + 1 : p + std::strlen(p);
      }
      if (p[-1] != '/' && ++depth > limit) return false;
      if (*p) ++p;
    }
  }
  return true;
}

bool Carries(const std::string& text) { return IsXmlText(text.data(), text.size()); }

// The first node whose name, attributes or text hold characters XML cannot
// carry (TinyXML takes them from character references and raw bytes alike), or
// null. Such a document would not print into one that opens again.
const TiXmlNode* FirstUncarriedNode(const TiXmlNode* top) {
  std::vector<const TiXmlNode*> pending{top};
  while (!pending.empty()) {
    const TiXmlNode* node = pending.back();
    pending.pop_back();
    if (const TiXmlDeclaration* declaration = node->ToDeclaration()) {
      if (!IsXmlText(declaration->Version(), std::strlen(declaration->Version())) ||
          !IsXmlText(declaration->Encoding(), std::strlen(declaration->Encoding())) ||
          !IsXmlText(declaration->Standalone(), std::strlen(declaration->Standalone())))
        return node;
    } else if (node != top && !Carries(node->ValueStr())) {
      return node;
    }
    if (const TiXmlElement* element = node->ToElement()) {
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        if (!Carries(a->NameTStr()) || !Carries(a->ValueStr())) return node;
      }
    }
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) pending.push_back(child);
  }
  return nullptr;
}

void Describe(XmlParseError* error, const char* message, omu::uint32 row, omu::uint32 column) {
  if (!error) return;
  error->message = omu::text::ToUtf16(message);
  error->row = row;
  error->column = column;
}

}  // namespace

omu::result_t XmlDocument::Parse(const char* text, XmlParseError* error, omu::ITracer* tracer) {
  m_document.Clear();
  m_document.ClearError();
  // Documents whose writer encoded UTF-16 unit by unit are read as the
  // characters they meant; they are saved in the 4-byte form.
  std::string joined;
  if (JoinSurrogatePairs(text, std::strlen(text), &joined)) text = joined.c_str();
  if (!NestingWithin(text, kMaxParsedDepth)) {
    OMU_TRACE(tracer, 300) << "XML storage: document nested deeper than " << kMaxParsedDepth << " elements";
    Describe(error, "Elements nested too deep", 0, 0);
    return omu::errMediaError;
  }
  // Narrow text is UTF-8 on this platform, so documents are read as UTF-8
  // whatever their declaration names (character references then stay UTF-8).
  // The parser steps over a whole sequence from its lead byte, so a sequence
  // cut by the end would take it past the text: such text is refused first.
  if (!IsUtf8(text, std::strlen(text))) {
    OMU_TRACE(tracer, 300) << "XML storage: the document is not UTF-8 text";
    Describe(error, "Not UTF-8 text", 0, 0);
    return omu::errMediaError;
  }
  m_document.Parse(text, nullptr, TIXML_ENCODING_UTF8);
  if (m_document.Error()) {
    const omu::uint32 row = static_cast<omu::uint32>(m_document.ErrorRow());
    const omu::uint32 column = static_cast<omu::uint32>(m_document.ErrorCol());
    OMU_TRACE(tracer, 300) << "XML storage: parse error \"" << m_document.ErrorDesc() << "\" at row " << row
                           << ", column " << column;
    Describe(error, m_document.ErrorDesc(), row, column);
    m_document.Clear();
    return omu::errMediaError;
  }
  if (const TiXmlNode* bad = FirstUncarriedNode(&m_document)) {
    const omu::uint32 row = static_cast<omu::uint32>(bad->Row());
    const omu::uint32 column = static_cast<omu::uint32>(bad->Column());
    OMU_TRACE(tracer, 300) << "XML storage: characters XML cannot carry at row " << row << ", column " << column;
    Describe(error, "Characters XML cannot carry", row, column);
    m_document.Clear();
    return omu::errMediaError;
  }
  if (!m_document.RootElement()) {
    OMU_TRACE(tracer, 300) << "XML storage: the document has no root element";
    Describe(error, "No root element", 0, 0);
    return omu::errMediaError;
  }
  return omu::sOk;
}

void XmlDocument::StartNew(const char* rootXmlName) {
  m_document.Clear();
  m_document.LinkEndChild(new TiXmlElement(rootXmlName));
}

void XmlDocument::SetTarget(omu::types::u16string_t* text) {
  ClearTarget();
  m_text = text;
  m_target = Target::WideText;
}

void XmlDocument::SetTarget(std::string utf8FileName) {
  ClearTarget();
  m_fileName = std::move(utf8FileName);
  m_target = Target::File;
}

void XmlDocument::SetTarget(omu::IIO* io) {
  ClearTarget();
  m_io = io;
  m_target = Target::Stream;
}

void XmlDocument::ClearTarget() {
  m_target = Target::None;
  m_text = nullptr;
  m_fileName.clear();
  m_io.Reset();
}

omu::result_t XmlDocument::Save() {
  std::string printed;
  PrintDocument(m_document, &printed);
  if (printed.empty()) return omu::errUnexpected;
  if (printed.size() > 0xFFFFFFFFu) return omu::errInvalidSize;
  const omu::uint32 size = static_cast<omu::uint32>(printed.size());
  switch (m_target) {
    case Target::WideText: {
      omu::types::u16string_t decoded;
      OMU_CHECK_SUCCEEDED(
          omu::text::detail::ConvertMbcsToUtf16(printed.data(), printed.data() + printed.size(), decoded));
      m_text->swap(decoded);
      break;
    }
    case Target::File:
      // A new file beside the old one is renamed over it once it is whole.
      OMU_CHECK_SUCCEEDED(omu::WriteFileAtomically(m_fileName.c_str(), printed.data(), printed.size()));
      break;
    case Target::Stream: {
      // The new document replaces the old one whole or not at all where the stream allows it.
      const omu::StreamContentResult replaced = omu::ReplaceStreamContent(m_io.Get(), 0, printed.data(), size, size);
      switch (replaced.failed) {
        case omu::StreamStep::kNone: break;
        case omu::StreamStep::kShortWrite: return omu::errUnexpected;
        case omu::StreamStep::kSeek:
          omu::detail::ThrowFailed(replaced.result, "m_ioObject->Seek(omu::io_seek_method::Begin, 0, NULL)",
                                   __FILE__, __LINE__);
        case omu::StreamStep::kSize:
          omu::detail::ThrowFailed(replaced.result, "m_ioObject->SetSize(0)", __FILE__, __LINE__);
        case omu::StreamStep::kWrite:
          omu::detail::ThrowFailed(replaced.result,
                                   "m_ioObject->Write(prn.CStr(), static_cast<uint32_t>(prn.Size()), bytesWritten)",
                                   __FILE__, __LINE__);
      }
      break;
    }
    case Target::None:
      return omu::errUnspecified;
  }
  m_dirty = false;
  return omu::sOk;
}

void XmlDocument::Register(TiXmlElement* element, TiXmlElement** holder) { m_holders.emplace(element, holder); }

void XmlDocument::Unregister(TiXmlElement* element, TiXmlElement** holder) {
  auto range = m_holders.equal_range(element);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == holder) {
      m_holders.erase(it);
      return;
    }
  }
}

bool XmlDocument::RemoveElement(TiXmlElement* parent, TiXmlElement* element) {
  if (!m_holders.empty()) {
    std::vector<TiXmlElement*> pending{element};
    while (!pending.empty()) {
      TiXmlElement* current = pending.back();
      pending.pop_back();
      auto range = m_holders.equal_range(current);
      for (auto it = range.first; it != range.second; ++it) *it->second = nullptr;
      m_holders.erase(range.first, range.second);
      for (TiXmlElement* child = current->FirstChildElement(); child; child = child->NextSiblingElement())
        pending.push_back(child);
    }
  }
  const bool removed = parent->RemoveChild(element);
  MarkChanged();
  return removed;
}

}  // namespace xml
}  // namespace services
