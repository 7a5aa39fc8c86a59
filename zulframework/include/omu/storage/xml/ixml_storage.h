// The interfaces of the XML storage: omu::IStorage trees kept in an XML document
// (every node an element, every named value an attribute, the empty-named value
// the element's text), the factories that open such trees, and the settings and
// positions of one node.
//
// Names that do not begin with an ASCII letter are stored with the prefix
// "item_"; a name that is not a valid XML name even then is refused with
// 0x80000046. The text of values carries no type: a reader converts it into the
// type of the variant it passes (omu/storage/xml/xml_storage.h has the forms).
#pragma once

#include "omu/fileio/iio.h"
#include "omu/rtl/iobject.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/types/basic_string.h"

namespace services {

// Where and why parsing or reading a document failed; row and column 1-based.
struct XmlParseError {
  omu::types::u16string_t message;
  omu::uint32 row = 0;
  omu::uint32 column = 0;
};

}  // namespace services

namespace omu {

// Flag of IXmlStorageSettings: element text holding any of " ' & < > CR LF (and
// not the CDATA end "]]>") is written as a CDATA section.
constexpr uint32 xmlStorageCDataText = 0x1;

// The position of a node in the text it was parsed from.
struct IXmlStorageNode : IObject {
  OMU_INTERFACE_ID(0x840a08ea);

  // Slot 3: the element's 1-based row and column; 0 and 0 for an element made
  // after parsing. Returns 0.
  virtual result_t GetLocation(uint32* row, uint32* column) = 0;
  // Slot 4: the position of the attribute of that value name; 0x8000004c when
  // the element has none.
  virtual result_t GetAttributeLocation(const char* name, uint32* row, uint32* column) = 0;

 protected:
  ~IXmlStorageNode() = default;
};

// The flags of one node object (xmlStorageCDataText); children made or opened
// from it copy them.
struct IXmlStorageSettings : IObject {
  OMU_INTERFACE_ID(0x7ce0c413);

  // Slot 3. Returns 0.
  virtual result_t GetFlags(uint32* flags) = 0;
  // Slot 4: acts on this object only. Returns 0.
  virtual result_t SetFlags(uint32 flags) = 0;

 protected:
  ~IXmlStorageSettings() = default;
};

// Each slot makes a root storage with a count of 1 owned by the caller; the
// tree's document lives until the last node object of it is released. A
// writable root with changes is saved to where it came from by Flush and by its
// last release. Parse failures give 0x80000059 and are traced with TinyXML's
// description, row and column.
struct IXmlStorageFactory : IObject {
  OMU_INTERFACE_ID(0x570372fa);

  // Slot 3: from UTF-8 text; read-only, never saved.
  virtual result_t CreateFromText(const char* text, IStorage** storage) = 0;
  // Slot 4: from a file (UTF-16 name); a missing or empty file gives 0x8000004b
  // when read-only and otherwise a new document with the root element "root".
  virtual result_t OpenFile(const types::u16string_t* fileName, bool readOnly, IStorage** storage) = 0;
  // Slot 5: from a stream read whole; an empty stream as an empty file. The
  // stream (referenced) is the save target.
  virtual result_t OpenIO(IIO* io, bool readOnly, IStorage** storage) = 0;
  // Slot 6: from UTF-16 text; an empty text as an empty file. The text object is
  // the save target: the caller keeps it alive while the tree lives.
  virtual result_t CreateFromWideText(types::u16string_t* text, bool readOnly, IStorage** storage) = 0;

 protected:
  ~IXmlStorageFactory() = default;
};

struct IXmlStorageFactory2 : IObject {
  OMU_INTERFACE_ID(0x47eaa67d);

  // Slot 3: a new document with a root element of the XML name of rootName,
  // written to io at the first Flush or the last release.
  virtual result_t CreateNew(IIO* io, const types::string_t* rootName, IStorage** storage) = 0;
  // Slot 4: from a stream read whole; an empty stream gives 0x80000040.
  virtual result_t Open(IIO* io, bool readOnly, IStorage** storage) = 0;
  // Slot 5: as slot 4, reporting parse and read failures in *error.
  virtual result_t Open(IIO* io, bool readOnly, IStorage** storage, ::services::XmlParseError* error) = 0;

 protected:
  ~IXmlStorageFactory2() = default;
};

}  // namespace omu
