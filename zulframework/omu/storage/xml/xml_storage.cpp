/*
 * Presents a TinyXML document as a tree of storage objects, with child elements as nodes,
 * attributes as named values and the leading text as the value with the empty name. The root
 * object owns the document; an object opened below it points straight at the root and holds a
 * reference, so the document outlives its nodes. Each of those objects registers its element
 * pointer with the document, which nulls it when the element is removed, and later element calls
 * then answer "not found". Changes go through the document's change count, which also tells the
 * index cursors when to start over.
 */
#include "omu/storage/xml/xml_storage.h"

#include <cstring>
#include <string>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/object.h"
#include "omu/serialization/storage/name_buffer.h"
#include "xml_chars.h"
#include "xml_document.h"
#include "xml_names.h"
#include "xml_value_text.h"

namespace services {

using omu::errFileNotFound;
using omu::errInvalidArgument;
using omu::errPathNotFound;
using omu::errUnspecified;
using omu::sOk;
using omu::types::variant_t;
using result_t = omu::result_t;
using uint32 = omu::uint32;

namespace {

using Storage = omu::Object<XmlStorage, omu::SimpleObjectFactory>;

// Characters for which flagged element text becomes a CDATA section.
bool WantsCData(const std::string& text) {
  // A CDATA section ends at the first "]]>", so text holding that sequence stays ordinary escaped
  // text: "a<b" qualifies, "a<b]]>" does not.
  return text.find_first_of("\"'&<>\r\n") != std::string::npos && text.find("]]>") == std::string::npos;
}

// Every storage slot: a removed element answers "not found"; exceptions become codes.
template <class F>
result_t Guarded(const TiXmlElement* element, F&& body) noexcept {
  // RemoveElement nulls the pointer of an object whose element is gone, so this test has to come
  // before the body dereferences it.
  if (!element) return errPathNotFound;
  try {
    return body();
  } catch (...) {
    return omu::ExceptionToResult();
  }
}

}  // namespace

XmlStorage::XmlStorage(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}

XmlStorage::~XmlStorage() {
  if (m_root) {
    // Unregistering comes before the Release below, which may destroy the root and the document
    // with it. A null m_element means that RemoveElement has already dropped the registration.
    if (m_element) m_root->Document().Unregister(m_element, &m_element);
    static_cast<omu::IStorage*>(m_root)->Release();
    return;
  }
  // Only a root gets here. Changes not yet flushed are written now, unless the root is read-only
  // or has no target; a failure code from Save is dropped just as an exception is.
  if (m_document && m_document->dirty() && !m_readOnly && m_document->HasTarget()) {
    try {
      m_document->Save();
    } catch (...) {
      // The last release has no one to report to.
    }
  }
}

xml::XmlDocument& XmlStorage::Document() const { return m_root ? *m_root->m_document : *m_document; }

void XmlStorage::MarkChanged() { Document().MarkChanged(); }

// Wraps element in a new storage object and hands its reference to the caller. The element itself
// stays the property of the document, or of AppendNode until it is linked. Flags are copied at
// this moment, so a later SetFlags on the parent does not reach the child.
omu::IStorage* XmlStorage::OpenChild(TiXmlElement* element, bool readOnly) {
  Storage* child = nullptr;
  const result_t created = Storage::CreateInstance(GetServiceLocator(), &child);
  if (omu::Failed(created)) throw omu::ResultCodeException(__FILE__, __LINE__, created);
  XmlStorage* root = m_root ? m_root : this;
  // The child's destructor releases the root once m_root is set, so the reference is taken first.
  static_cast<omu::IStorage*>(root)->AddRef();
  child->m_root = root;
  child->m_element = element;
  child->m_readOnly = readOnly;
  child->m_flags = m_flags;
  child->m_depth = m_depth + 1;
  try {
    Document().Register(element, &child->m_element);
  } catch (...) {
    // The destructor run by this Release finds no registration to erase and gives back the root
    // reference.
    static_cast<omu::IStorage*>(child)->Release();
    throw;
  }
  return static_cast<omu::IStorage*>(child);
}

// Finds the child element at index, resuming from the last hit so that a loop over rising indexes
// does not rescan from the start. With the cursor at 5, index 7 takes two steps, while index 3
// starts again at the first child. Past the end the result is null and the cursor keeps its place.
TiXmlElement* XmlStorage::ChildAt(uint32 index) {
  Cursor<TiXmlElement>& c = m_childCursor;
  TiXmlElement* element = nullptr;
  uint32 at = 0;
  // An equal change count shows that no change was marked since the cursor was stored, so its node
  // pointer still refers to a live element at that index.
  if (c.changes == Document().changes() && c.node && c.index <= index) {
    element = c.node;
    at = c.index;
  } else {
    element = m_element->FirstChildElement();
  }
  for (; element && at < index; ++at) element = element->NextSiblingElement();
  if (element) c = {Document().changes(), index, element};
  return element;
}

// Works as ChildAt does, with a cursor of its own. SetValue marks a change whenever it sets or
// removes an attribute, which makes this cursor stale.
TiXmlAttribute* XmlStorage::AttributeAt(uint32 index) {
  Cursor<TiXmlAttribute>& c = m_attributeCursor;
  TiXmlAttribute* attribute = nullptr;
  uint32 at = 0;
  if (c.changes == Document().changes() && c.node && c.index <= index) {
    attribute = c.node;
    at = c.index;
  } else {
    attribute = m_element->FirstAttribute();
  }
  for (; attribute && at < index; ++at) attribute = attribute->Next();
  if (attribute) c = {Document().changes(), index, attribute};
  return attribute;
}

// Returns the first match. AppendNode accepts a name that is already present, so further children
// of the same name can be reached only by index.
TiXmlElement* XmlStorage::FindChild(const char* name) const {
  const std::string xmlName = xml::XmlNameOf(name);
  return m_element->FirstChildElement(xmlName.c_str());
}

result_t XmlStorage::AppendNode(const char* name, omu::IStorage** node) {
  return Guarded(m_element, [&]() -> result_t {
    if (!name || !node || !*name) return errInvalidArgument;
    if (m_readOnly) return errUnspecified;
    const std::string xmlName = xml::XmlNameOf(name);
    if (!xml::IsWritableXmlName(xmlName)) return errInvalidArgument;
    // A document nested deeper would not open again.
    if (m_depth >= xml::kMaxParsedDepth) return omu::errUnexpected;
    TiXmlElement* element = new TiXmlElement(xmlName.c_str());
    omu::IStorage* child = nullptr;
    try {
      // Opening the object before linking the element means that a failure leaves the document
      // unchanged, with the element still ours to delete. From LinkEndChild on, the parent owns
      // it.
      child = OpenChild(element, false);
    } catch (...) {
      delete element;
      throw;
    }
    m_element->LinkEndChild(element);
    MarkChanged();
    *node = child;
    return sOk;
  });
}

result_t XmlStorage::RemoveNode(const char* name) {
  return Guarded(m_element, [&]() -> result_t {
    if (!name) return errInvalidArgument;
    if (m_readOnly) return errUnspecified;
    TiXmlElement* child = *name ? FindChild(name) : nullptr;
    if (!child) return errPathNotFound;
    // RemoveElement also cuts loose open objects for the whole subtree and marks the change
    // itself, so no MarkChanged follows.
    return Document().RemoveElement(m_element, child) ? sOk : errUnspecified;
  });
}

result_t XmlStorage::GetNode(uint32 index, omu::IStorage** node) {
  return Guarded(m_element, [&]() -> result_t {
    if (!node) return errInvalidArgument;
    TiXmlElement* child = ChildAt(index);
    if (!child) return errPathNotFound;
    *node = OpenChild(child, m_readOnly);
    return sOk;
  });
}

result_t XmlStorage::GetNode(const char* name, omu::IStorage** node) {
  return Guarded(m_element, [&]() -> result_t {
    if (!name || !node) return errInvalidArgument;
    TiXmlElement* child = *name ? FindChild(name) : nullptr;
    if (!child) return errPathNotFound;
    *node = OpenChild(child, m_readOnly);
    return sOk;
  });
}

// Gives the XML name, prefix included. A name such as item_0003 begins with a letter, so passing
// it back to a lookup leaves it as it is.
result_t XmlStorage::GetName(char* buffer, uint32* size) {
  return Guarded(m_element, [&]() -> result_t {
    const std::string& name = m_element->ValueStr();
    return omu::storage::CopyNameSizeQuery(name.data(), name.size(), buffer, size);
  });
}

result_t XmlStorage::GetNodesCount(uint32* count) {
  return Guarded(m_element, [&]() -> result_t {
    if (!count) return errInvalidArgument;
    uint32 n = 0;
    for (TiXmlElement* e = m_element->FirstChildElement(); e; e = e->NextSiblingElement()) ++n;
    *count = n;
    return sOk;
  });
}

result_t XmlStorage::GetNodeName(uint32 index, char* buffer, uint32* size) {
  return Guarded(m_element, [&]() -> result_t {
    TiXmlElement* child = ChildAt(index);
    if (!child) return errPathNotFound;
    const std::string& name = child->ValueStr();
    return omu::storage::CopyNameSizeQuery(name.data(), name.size(), buffer, size);
  });
}

// Counts attributes only: the element text, read and written under the empty name, is not
// included.
result_t XmlStorage::GetValuesCount(uint32* count) {
  return Guarded(m_element, [&]() -> result_t {
    if (!count) return errInvalidArgument;
    uint32 n = 0;
    for (TiXmlAttribute* a = m_element->FirstAttribute(); a; a = a->Next()) ++n;
    *count = n;
    return sOk;
  });
}

result_t XmlStorage::GetValueName(uint32 index, char* buffer, uint32* size) {
  return Guarded(m_element, [&]() -> result_t {
    TiXmlAttribute* attribute = AttributeAt(index);
    if (!attribute) return errFileNotFound;
    const std::string& name = attribute->NameTStr();
    return omu::storage::CopyNameSizeQuery(name.data(), name.size(), buffer, size);
  });
}

// Turns value into text, through the default rules when option is zero and otherwise through the
// converter whose address option carries. The converter first gets a local buffer of 255 bytes
// and, if that is too small, one more call with a buffer of the size it reported; a second failure
// is returned to the caller.
result_t XmlStorage::ValueText(const variant_t& value, omu::storage_option_t option, std::string* text) {
  if (!option) return xml::ValueToText(value, text);
  auto* converter = reinterpret_cast<omu::IStorageValueConverter*>(option);
  char local[255];
  uint32 size = sizeof local;
  result_t result = converter->ToText(&value, local, &size);
  if (result == omu::errBufferTooSmall) {
    // A buffer of the size the converter asked for, from this storage's allocator.
    omu::IAllocator* allocator = GetAllocator();
    char* buffer = size ? static_cast<char*>(allocator->Alloc(size)) : nullptr;
    if (!buffer) return errUnspecified;
    result = converter->ToText(&value, buffer, &size);
    // strnlen limits the read to the buffer even if the converter wrote no terminator.
    if (omu::Succeeded(result)) text->assign(buffer, strnlen(buffer, size));
    allocator->Free(buffer);
  } else if (omu::Succeeded(result)) {
    text->assign(local, strnlen(local, sizeof local));
  }
  if (omu::Failed(result)) return result;
  // A converter may produce any bytes, so its text is checked here; ValueToText makes this check
  // for the default path.
  return xml::IsXmlText(text->data(), text->size()) ? sOk : errInvalidArgument;
}

void XmlStorage::RemoveElementText() {
  for (TiXmlNode* child = m_element->FirstChild(); child; child = child->NextSibling()) {
    if (child->ToText()) {
      // RemoveChild deletes the node, so the loop must end here instead of stepping on from it.
      // Later text children stay.
      m_element->RemoveChild(child);
      return;
    }
  }
}

void XmlStorage::SetElementText(const std::string& text) {
  RemoveElementText();
  // A local node is enough, because the insert calls below add a copy of it to the tree.
  TiXmlText node(text);
  // TinyXML drops text made of white space alone unless it is a CDATA section.
  const bool blank = !text.empty() && text.find_first_not_of(" \t\r\n") == std::string::npos;
  // Blank text such as two spaces becomes CDATA whatever the flags say; "a<b" does so only with
  // xmlStorageCDataText set.
  node.SetCDATA(blank || ((m_flags & omu::xmlStorageCDataText) && WantsCData(text)));
  // The text goes first, where readers look for it, also when the element has children.
  if (TiXmlNode* first = m_element->FirstChild()) {
    m_element->InsertBeforeChild(first, node);
  } else {
    m_element->InsertEndChild(node);
  }
}

// Stores value as an attribute, or as the element text when name is empty. An empty variant
// deletes the value instead, and succeeds even if there was none.
result_t XmlStorage::SetValue(const char* name, const variant_t* value, omu::storage_option_t option) {
  return Guarded(m_element, [&]() -> result_t {
    if (!name || !value) return errInvalidArgument;
    const std::string xmlName = *name ? xml::XmlNameOf(name) : std::string();
    if (value->tag() == omu::types::vtEmpty) {
      if (*name) {
        m_element->RemoveAttribute(xmlName.c_str());
      } else {
        RemoveElementText();
      }
      MarkChanged();
      return sOk;
    }
    // Checked only after the deletion branch, since a name that is merely looked up need not be
    // writable.
    if (*name && !xml::IsWritableXmlName(xmlName)) return errInvalidArgument;
    std::string text;
    // Conversion is finished before the element is touched, so a value without a usable text
    // leaves the old one in place and the document unmarked.
    const result_t converted = ValueText(*value, option, &text);
    if (omu::Failed(converted)) return converted;
    if (*name) {
      m_element->SetAttribute(xmlName, text);
    } else {
      SetElementText(text);
    }
    MarkChanged();
    return sOk;
  });
}

result_t XmlStorage::ReadText(const char* text, std::size_t length, variant_t* value,
                              omu::storage_option_t option) {
  if (option) {
    return reinterpret_cast<omu::IStorageValueConverter*>(option)->FromText(text, static_cast<uint32>(length), value);
  }
  return xml::TextToValue(text, length, value);
}

result_t XmlStorage::GetValue(uint32 index, variant_t* value, omu::storage_option_t option) {
  return Guarded(m_element, [&]() -> result_t {
    if (!value) return errInvalidArgument;
    TiXmlAttribute* attribute = AttributeAt(index);
    if (!attribute) return errFileNotFound;
    const std::string& text = attribute->ValueStr();
    return ReadText(text.c_str(), text.size(), value, option);
  });
}

result_t XmlStorage::GetValue(const char* name, variant_t* value, omu::storage_option_t option) {
  return Guarded(m_element, [&]() -> result_t {
    if (!name || !value) return errInvalidArgument;
    if (!*name) {
      const TiXmlNode* first = m_element->FirstChild();
      const TiXmlText* node = first ? first->ToText() : nullptr;
      // Missing text is read as text of length 0 and is no error, unlike a missing attribute. Only
      // the first child counts, which is where SetElementText puts the text: <a>5<b/></a> yields
      // 5, <a><b/>5</a> does not.
      if (!node) return ReadText("", 0, value, option);
      return ReadText(node->Value(), node->ValueStr().size(), value, option);
    }
    const std::string* text = m_element->Attribute(xml::XmlNameOf(name));
    if (!text) return errFileNotFound;
    return ReadText(text->c_str(), text->size(), value, option);
  });
}

// Saves the whole document from whichever node it is called on, by passing the call to the root. A
// read-only root reports success without writing. The target is tested first because Save requires
// one.
result_t XmlStorage::Flush() {
  return Guarded(m_element, [&]() -> result_t {
    if (m_root) return m_root->Flush();
    if (m_readOnly) return sOk;
    if (!m_document->HasTarget()) return errUnspecified;
    return m_document->Save();
  });
}

// Positions come from parsing and count from 1. An element added by AppendNode has none and
// reports 0; the clamp also keeps a negative number from turning into a huge unsigned one.
result_t XmlStorage::GetLocation(uint32* row, uint32* column) {
  return Guarded(m_element, [&]() -> result_t {
    if (!row || !column) return errInvalidArgument;
    *row = static_cast<uint32>(m_element->Row() > 0 ? m_element->Row() : 0);
    *column = static_cast<uint32>(m_element->Column() > 0 ? m_element->Column() : 0);
    return sOk;
  });
}

result_t XmlStorage::GetAttributeLocation(const char* name, uint32* row, uint32* column) {
  return Guarded(m_element, [&]() -> result_t {
    if (!name || !row || !column) return errInvalidArgument;
    const TiXmlAttribute* attribute = nullptr;
    if (*name) {
      const std::string xmlName = xml::XmlNameOf(name);
      for (attribute = m_element->FirstAttribute(); attribute; attribute = attribute->Next()) {
        if (attribute->NameTStr() == xmlName) break;
      }
    }
    // An empty name lands here too, because the element text is no attribute. The code differs
    // from the errFileNotFound that GetValue gives for a missing attribute.
    if (!attribute) return omu::errNotFound;
    *row = static_cast<uint32>(attribute->Row() > 0 ? attribute->Row() : 0);
    *column = static_cast<uint32>(attribute->Column() > 0 ? attribute->Column() : 0);
    return sOk;
  });
}

result_t XmlStorage::GetFlags(uint32* flags) {
  if (!flags) return errInvalidArgument;
  *flags = m_flags;
  return sOk;
}

// Affects this object and children opened from it afterwards. No element is needed, so the call
// works on a removed node as well.
result_t XmlStorage::SetFlags(uint32 flags) {
  m_flags = flags;
  return sOk;
}

}  // namespace services
