/*
 * Walks the document as a TinyXML visitor and appends each node's printed form to one string owned
 * by the caller. For an element, Accept calls VisitEnter, then visits the children, then calls
 * VisitExit; the depth kept between those two sets the indentation. One flag carries the decision
 * to keep a lone text on its element's line from VisitEnter through Visit to VisitExit. Element
 * text, attribute values and declaration values are escaped, while CDATA, comments and unknown
 * nodes go out as stored.
 */
#include "xml_printer.h"

#include <tinyxml.h>

#include <utility>

namespace services {
namespace xml {

namespace {

constexpr const char* kIndent = "    ";
constexpr const char* kLineBreak = "\r\n";

// Appends the escaped form of the characters every text and attribute escapes;
// false for a character that takes no part in that set.
bool AppendEscaped(char c, std::string* out) {
  switch (c) {
    case '&': out->append("&amp;"); return true;
    case '<': out->append("&lt;"); return true;
    case '>': out->append("&gt;"); return true;
    case '"': out->append("&quot;"); return true;
    case '\'': out->append("&apos;"); return true;
    case '\t': out->append("&#x09;"); return true;
    case '\n': out->append("&#x0A;"); return true;
    case '\r': out->append("&#x0D;"); return true;
    default: return false;
  }
}

// Blanks stay raw here, since TinyXML condenses white space in element text but not in attribute
// values.
void AppendAttributeValue(const std::string& value, std::string* out) {
  for (char c : value) {
    if (!AppendEscaped(c, out)) out->push_back(c);
  }
}

// Element text: a blank survives the reader's condensing only between two
// characters that are not written as raw blanks.
void AppendElementText(const std::string& text, std::string* out) {
  // Starts true so that a leading blank is escaped. An escaped blank does not count as a raw one,
  // so the next may be raw again: three blanks between a and b print as "a &#x20; b". A blank at
  // the very end is escaped whatever precedes it.
  bool previousRawBlank = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      const bool raw = !previousRawBlank && i + 1 < text.size();
      out->append(raw ? " " : "&#x20;");
      previousRawBlank = raw;
      continue;
    }
    previousRawBlank = false;
    if (!AppendEscaped(c, out)) out->push_back(c);
  }
}

class Printer : public TiXmlVisitor {
 public:
  explicit Printer(std::string* out) : m_out(out) {}

  bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override {
    Indent();
    m_out->push_back('<');
    m_out->append(element.ValueTStr());
    for (const TiXmlAttribute* a = firstAttribute; a; a = a->Next()) {
      m_out->push_back(' ');
      m_out->append(a->NameTStr());
      m_out->append("=\"");
      AppendAttributeValue(a->ValueStr(), m_out);
      m_out->push_back('"');
    }
    const TiXmlNode* first = element.FirstChild();
    if (!first) {
      m_out->append(" />");
      LineBreak();
    } else {
      m_out->push_back('>');
      // A lone text, CDATA or not, stays on the element's line, so that no
      // reader finds indentation in it.
      if (first->ToText() && element.LastChild() == first) {
        // The text is the only child, so no other element can start before this one's VisitExit,
        // and one flag serves all depths.
        m_simpleText = true;
      } else {
        LineBreak();
      }
    }
    // Raised for childless elements too, because VisitExit is called for them as well and lowers
    // it.
    ++m_depth;
    return true;
  }

  bool VisitExit(const TiXmlElement& element) override {
    // Lowered before Indent, so that the end tag lines up with its start tag.
    --m_depth;
    // VisitEnter has already closed a childless element with " />".
    if (!element.FirstChild()) return true;
    if (m_simpleText) {
      m_simpleText = false;
    } else {
      Indent();
    }
    m_out->append("</");
    m_out->append(element.ValueTStr());
    m_out->push_back('>');
    LineBreak();
    return true;
  }

  bool Visit(const TiXmlText& text) override {
    if (text.CDATA()) {
      if (!m_simpleText) Indent();
      m_out->append("<![CDATA[");
      m_out->append(text.ValueTStr());
      m_out->append("]]>");
      if (!m_simpleText) LineBreak();
    } else if (m_simpleText) {
      AppendElementText(text.ValueTStr(), m_out);
    } else {
      Indent();
      AppendElementText(text.ValueTStr(), m_out);
      LineBreak();
    }
    return true;
  }

  // TinyXML's form, with its values escaped like attribute values.
  bool Visit(const TiXmlDeclaration& declaration) override {
    Indent();
    m_out->append("<?xml ");
    const std::pair<const char*, const char*> parts[] = {{"version", declaration.Version()},
                                                         {"encoding", declaration.Encoding()},
                                                         {"standalone", declaration.Standalone()}};
    for (const auto& part : parts) {
      // An absent part is left out: with only a version of 1.0 set, the declaration holds just
      // version="1.0".
      if (!*part.second) continue;
      m_out->append(part.first);
      m_out->append("=\"");
      AppendAttributeValue(part.second, m_out);
      m_out->append("\" ");
    }
    m_out->append("?>");
    LineBreak();
    return true;
  }

  bool Visit(const TiXmlComment& comment) override {
    Indent();
    m_out->append("<!--");
    m_out->append(comment.ValueTStr());
    m_out->append("-->");
    LineBreak();
    return true;
  }

  bool Visit(const TiXmlUnknown& unknown) override {
    Indent();
    m_out->push_back('<');
    m_out->append(unknown.ValueTStr());
    m_out->push_back('>');
    LineBreak();
    return true;
  }

 private:
  void Indent() {
    for (int i = 0; i < m_depth; ++i) m_out->append(kIndent);
  }
  void LineBreak() { m_out->append(kLineBreak); }

  std::string* m_out;
  int m_depth = 0;
  bool m_simpleText = false;
};

}  // namespace

// The document node prints nothing itself, and its children start at depth 0. A document without
// nodes leaves out as it was, which XmlDocument::Save, passing an empty string, reports as an
// error.
void PrintDocument(const TiXmlDocument& document, std::string* out) {
  Printer printer(out);
  document.Accept(&printer);
}

}  // namespace xml
}  // namespace services
