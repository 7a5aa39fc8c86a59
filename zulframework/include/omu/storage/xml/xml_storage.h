// services::XmlStorage: one node of an omu::IStorage tree kept in an XML
// document through TinyXML. Every node is an element, every named value an
// attribute of the node's element, and the value with the empty name is the
// element's text (its first child when that is a text node).
//
// One object stands for one element. The root object owns the document and
// writes it back to its save target (a file, a stream or a caller's UTF-16
// text); every child object holds a reference to the root, so the document
// lives until the last object of the tree is released. A root that is dirty,
// writable and has a save target saves at its last release (a failure there is
// dropped; Flush reports it).
//
// Values are text without a type mark: bool "1"/"0", integers in unsigned
// decimal (8- to 32-bit signed ones sign-extended to 32 bits first), doubles
// with eight significant digits, strings as UTF-8, byte vectors and ranges in
// upper-case hexadecimal. Reading converts the text into the type of the
// caller's variant (an empty variant receives a UTF-16 string); a text that does
// not convert gives 0x8000005d. Text XML cannot carry (control characters,
// malformed UTF-8, unpaired surrogates) and names that are not XML names after
// the "item_" rule are refused with 0x80000046.
//
// A node appended deeper than a document may be read (xml::kMaxParsedDepth
// elements) is refused with 0x80000040, so that every tree that can be built
// reads back.
//
// A removed node's objects (and those of its descendants) stay valid and answer
// every storage call with 0x80010103. A missing value gives 0x80010102, a
// missing node 0x80010103, a change to a read-only tree's structure 0x8000004b.
// Created by the factories of omu/storage/xml/xml_storage_factory.h; not
// thread-safe: a tree is used by one thread at a time.
#pragma once

#include <memory>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/storage/xml/ixml_storage.h"

class TiXmlElement;
class TiXmlAttribute;

namespace services {

namespace xml {
class XmlDocument;
}

class XmlStorage : public omu::IStorage,
                   public omu::IXmlStorageNode,
                   public omu::IXmlStorageSettings,
                   public omu::ObjectRootEx<omu::StoreServiceStrategy> {
 public:
  using result_t = omu::result_t;
  using uint32 = omu::uint32;

  OMU_INTERFACE_MAP(omu::IStorage, omu::IXmlStorageNode, omu::IXmlStorageSettings)

  explicit XmlStorage(omu::IServiceLocator* locator);
  ~XmlStorage() override;

  // Opening a new object as the root of a tree; each is called once, by a
  // factory, and a failure leaves an object that saves nothing.
  // From UTF-8 text: read-only, no save target. REQUIRES: text not null.
  result_t OpenText(const char* text);
  // From UTF-16 text, which becomes the save target (not owned).
  result_t OpenWideText(omu::types::u16string_t* text, bool readOnly);
  // From a file, whose name becomes the save target; missing counts as empty.
  result_t OpenFile(const omu::types::u16string_t& fileName, bool readOnly);
  // From a stream read whole from its start, which becomes the save target. An
  // empty stream starts a new document when emptyIsNew and the tree is writable,
  // else fails (0x8000004b for emptyIsNew, 0x80000040 otherwise). Parse and
  // read failures are described in *error when error is not null.
  result_t OpenStream(omu::IIO* io, bool readOnly, bool emptyIsNew, XmlParseError* error);
  // A new writable, dirty document with one root element of the XML name of
  // rootName, saved to io.
  result_t CreateNew(omu::IIO* io, const char* rootName);

  // omu::IStorage
  result_t AppendNode(const char* name, omu::IStorage** node) override;
  result_t RemoveNode(const char* name) override;
  result_t GetNode(uint32 index, omu::IStorage** node) override;
  result_t GetNode(const char* name, omu::IStorage** node) override;
  result_t GetName(char* buffer, uint32* size) override;
  result_t GetNodesCount(uint32* count) override;
  result_t GetNodeName(uint32 index, char* buffer, uint32* size) override;
  result_t GetValuesCount(uint32* count) override;
  result_t GetValueName(uint32 index, char* buffer, uint32* size) override;
  result_t SetValue(const char* name, const omu::types::variant_t* value, omu::storage_option_t option) override;
  result_t GetValue(uint32 index, omu::types::variant_t* value, omu::storage_option_t option) override;
  result_t GetValue(const char* name, omu::types::variant_t* value, omu::storage_option_t option) override;
  result_t Flush() override;

  // omu::IXmlStorageNode
  result_t GetLocation(uint32* row, uint32* column) override;
  result_t GetAttributeLocation(const char* name, uint32* row, uint32* column) override;

  // omu::IXmlStorageSettings
  result_t GetFlags(uint32* flags) override;
  result_t SetFlags(uint32 flags) override;

 private:
  // The last position reached by an index walk, valid while the document's
  // change count stays the same (so that walking by index is linear).
  template <class Node>
  struct Cursor {
    omu::uint64 changes = ~omu::uint64(0);
    uint32 index = 0;
    Node* node = nullptr;
  };

  xml::XmlDocument& Document() const;
  void MarkChanged();
  // A new object for a child element, sharing this tree.
  omu::IStorage* OpenChild(TiXmlElement* element, bool readOnly);
  TiXmlElement* ChildAt(uint32 index);
  TiXmlAttribute* AttributeAt(uint32 index);
  TiXmlElement* FindChild(const char* name) const;
  result_t ReadText(const char* text, std::size_t length, omu::types::variant_t* value,
                    omu::storage_option_t option);
  result_t ValueText(const omu::types::variant_t& value, omu::storage_option_t option, std::string* text);
  void SetElementText(const std::string& text);
  void RemoveElementText();

  // Opening helpers of the root.
  result_t Parse(const char* text, XmlParseError* error);
  void StartNewDocument(const char* rootXmlName);
  result_t ReadStream(omu::IIO* io, std::string* text, XmlParseError* error);

  TiXmlElement* m_element = nullptr;  // null once the element was removed
  XmlStorage* m_root = nullptr;       // referenced; null in the root itself
  std::unique_ptr<xml::XmlDocument> m_document;  // the root's only
  bool m_readOnly = false;
  uint32 m_flags = 0;
  uint32 m_depth = 1;  // the root element nests 1 deep
  Cursor<TiXmlElement> m_childCursor;
  Cursor<TiXmlAttribute> m_attributeCursor;
};

}  // namespace services
