// services::XmlStorageFactory and services::XmlStorageFactory2: the creatable
// factories of XML storage trees (services::XmlStorage, omu/storage/xml/xml_storage.h).
// Both are Object<..., LocatorObjectFactory> objects that hand their locator
// (which must offer an allocator and a tracer) to every storage they make. Each
// slot returns a new root with a count of 1 owned by the caller; on failure no
// storage is left and *storage is null.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/storage/xml/ixml_storage.h"

namespace services {

class XmlStorageFactory : public omu::IXmlStorageFactory, public omu::ObjectRootEx<omu::DirectServiceStrategy> {
 public:
  static constexpr omu::uint32 kClassId = 0x624d978f;

  OMU_INTERFACE_MAP(omu::IXmlStorageFactory)

  explicit XmlStorageFactory(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}

  omu::result_t CreateFromText(const char* text, omu::IStorage** storage) override;
  omu::result_t OpenFile(const omu::types::u16string_t* fileName, bool readOnly, omu::IStorage** storage) override;
  omu::result_t OpenIO(omu::IIO* io, bool readOnly, omu::IStorage** storage) override;
  omu::result_t CreateFromWideText(omu::types::u16string_t* text, bool readOnly, omu::IStorage** storage) override;
};

class XmlStorageFactory2 : public omu::IXmlStorageFactory2, public omu::ObjectRootEx<omu::DirectServiceStrategy> {
 public:
  static constexpr omu::uint32 kClassId = 0x6332d8fd;

  OMU_INTERFACE_MAP(omu::IXmlStorageFactory2)

  explicit XmlStorageFactory2(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}

  omu::result_t CreateNew(omu::IIO* io, const omu::types::string_t* rootName, omu::IStorage** storage) override;
  omu::result_t Open(omu::IIO* io, bool readOnly, omu::IStorage** storage) override;
  omu::result_t Open(omu::IIO* io, bool readOnly, omu::IStorage** storage, XmlParseError* error) override;
};

}  // namespace services
