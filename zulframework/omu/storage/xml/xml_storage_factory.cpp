/*
 * Creates root storages from narrow text, wide text, files and IO objects. The public methods pass
 * MakeRoot a lambda with the matching XmlStorage open call; MakeRoot creates the object, runs the
 * lambda and hands the storage out only if it succeeded. On failure the output pointer, when
 * given, is null.
 */
#include "omu/storage/xml/xml_storage_factory.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/storage/xml/xml_storage.h"

namespace services {

using omu::result_t;

namespace {

// Makes a root storage on locator and opens it with open(XmlStorage&).
template <class Open>
result_t MakeRoot(omu::IServiceLocator* locator, omu::IStorage** out, Open&& open) {
  if (!out) return omu::errInvalidArgument;
  *out = nullptr;
  using Storage = omu::Object<XmlStorage, omu::SimpleObjectFactory>;
  Storage* storage = nullptr;
  const result_t created = Storage::CreateInstance(locator, &storage);
  if (omu::Failed(created)) return created;
  const result_t opened = open(*storage);
  if (omu::Failed(opened)) {
    // Destroying the storage writes nothing here, because a failed open has cleared the save
    // target.
    static_cast<omu::IStorage*>(storage)->Release();
    return opened;
  }
  *out = static_cast<omu::IStorage*>(storage);
  return omu::sOk;
}

}  // namespace

// The storage is read-only and has no target, so the caller's text is not needed after this call.
result_t XmlStorageFactory::CreateFromText(const char* text, omu::IStorage** storage) {
  return MakeRoot(GetServiceLocator(), storage, [&](XmlStorage& s) { return s.OpenText(text); });
}

result_t XmlStorageFactory::OpenFile(const omu::types::u16string_t* fileName, bool readOnly,
                                     omu::IStorage** storage) {
  // The lambda dereferences fileName, so null has to be caught before it; the output is cleared
  // here just as MakeRoot would do.
  if (!fileName) {
    if (storage) *storage = nullptr;
    return omu::errInvalidArgument;
  }
  return MakeRoot(GetServiceLocator(), storage, [&](XmlStorage& s) { return s.OpenFile(*fileName, readOnly); });
}

// An empty stream is accepted as a new document, provided the storage is writable.
result_t XmlStorageFactory::OpenIO(omu::IIO* io, bool readOnly, omu::IStorage** storage) {
  return MakeRoot(GetServiceLocator(), storage,
                  [&](XmlStorage& s) { return s.OpenStream(io, readOnly, true, nullptr); });
}

result_t XmlStorageFactory::CreateFromWideText(omu::types::u16string_t* text, bool readOnly,
                                               omu::IStorage** storage) {
  return MakeRoot(GetServiceLocator(), storage, [&](XmlStorage& s) { return s.OpenWideText(text, readOnly); });
}

result_t XmlStorageFactory2::CreateNew(omu::IIO* io, const omu::types::string_t* rootName,
                                       omu::IStorage** storage) {
  // Tested here because the lambda calls c_str() on it; an empty name is refused later by
  // XmlStorage::CreateNew.
  if (!rootName) {
    if (storage) *storage = nullptr;
    return omu::errInvalidArgument;
  }
  return MakeRoot(GetServiceLocator(), storage, [&](XmlStorage& s) { return s.CreateNew(io, rootName->c_str()); });
}

result_t XmlStorageFactory2::Open(omu::IIO* io, bool readOnly, omu::IStorage** storage) {
  return Open(io, readOnly, storage, nullptr);
}

// Unlike OpenIO, an empty stream is an error here. The error argument may be null.
result_t XmlStorageFactory2::Open(omu::IIO* io, bool readOnly, omu::IStorage** storage, XmlParseError* error) {
  return MakeRoot(GetServiceLocator(), storage,
                  [&](XmlStorage& s) { return s.OpenStream(io, readOnly, false, error); });
}

}  // namespace services
