// xml::XmlDocument: what the root object of an XML storage tree owns: the
// TinyXML document, the dirty mark, the change count, the save target, and the
// register of node objects by element, through which a removed element's
// objects are cut loose before TinyXML deletes it.
#pragma once

#include <tinyxml.h>

#include <string>
#include <unordered_map>

#include "omu/fileio/iio.h"
#include "omu/rtl/objptr.h"
#include "omu/storage/xml/ixml_storage.h"
#include "omu/tracer.h"

namespace services {
namespace xml {

// Deepest element nesting a parsed document may have (TinyXML parses, prints
// and frees recursively).
constexpr unsigned kMaxParsedDepth = 512;

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses zero-terminated UTF-8 text (a character above U+FFFF may also come
  // as two 3-byte surrogate sequences); the root element is the first child
  // element. 0x80000059 for a parse error, a document nested too deep or one
  // without element, traced at level 300 with TinyXML's description, row and
  // column and described in *error (when not null).
  omu::result_t Parse(const char* text, XmlParseError* error, omu::ITracer* tracer);
  // Replaces the content by one empty element named rootXmlName.
  void StartNew(const char* rootXmlName);
  TiXmlElement* RootElement() { return m_document.RootElement(); }

  // Save targets; a new one replaces the old.
  void SetTarget(omu::types::u16string_t* text);
  void SetTarget(std::string utf8FileName);
  void SetTarget(omu::IIO* io);
  void ClearTarget();
  bool HasTarget() const { return m_target != Target::None; }

  bool dirty() const { return m_dirty; }
  omu::uint64 changes() const { return m_changes; }
  // Every change of content: the document becomes dirty, index cursors stale.
  void MarkChanged() {
    m_dirty = true;
    ++m_changes;
  }

  // Prints the document and writes it to the save target; clears the dirty
  // mark on success. REQUIRES: HasTarget().
  omu::result_t Save();

  // Node objects hold the address of their element pointer here, so that
  // removing an element nulls the pointers of every object of it and of its
  // descendants.
  void Register(TiXmlElement* element, TiXmlElement** holder);
  void Unregister(TiXmlElement* element, TiXmlElement** holder);
  // Cuts loose the objects of element and its descendants, then deletes it.
  // REQUIRES: element is a child of parent.
  bool RemoveElement(TiXmlElement* parent, TiXmlElement* element);

 private:
  enum class Target { None, WideText, File, Stream };

  TiXmlDocument m_document;
  bool m_dirty = false;
  omu::uint64 m_changes = 0;
  Target m_target = Target::None;
  omu::types::u16string_t* m_text = nullptr;
  std::string m_fileName;
  omu::objptr_t<omu::IIO> m_io;
  std::unordered_multimap<const TiXmlElement*, TiXmlElement**> m_holders;
};

}  // namespace xml
}  // namespace services
