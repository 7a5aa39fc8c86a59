/*
 * Creates the JSON storage root object and hands it out as an IStorage. CreateNew and Open both
 * check their arguments, clear the result pointer and go through MakeTree, which creates the root,
 * binds it to the target and, when a source is given, loads from it. The caller gets a pointer
 * only after each of these steps has succeeded.
 */
#include "omu/storage/json/json_storage_factory.h"

#include "omu/rtl/result_boundary.h"
#include "omu/rtl/object.h"

namespace services {

using omu::result_t;

namespace {

using RootObject = omu::Object<JsonStorageRoot, omu::SimpleObjectFactory>;

// A new root bound to target; released again when bind or load fails.
result_t MakeTree(omu::IServiceLocator* locator, omu::IIO* target, omu::IIO* source,
                  const JsonStorageSettings* settings, omu::IStorage** storage) {
  JsonStorageRoot* root = nullptr;
  const result_t created = RootObject::CreateInstance(locator, &root);
  if (created != omu::sOk) return created;
  const result_t result = omu::ResultBoundary([&] {
    const result_t bound = root->Bind(target, settings);
    // Load runs only after a successful Bind; CreateNew passes no source, so its tree stays as
    // Bind left it.
    return bound == omu::sOk && source ? root->Load(source) : bound;
  });
  if (result != omu::sOk) {
    root->Release();
    return result;
  }
  *storage = static_cast<omu::IStorage*>(root);
  return omu::sOk;
}

}  // namespace

result_t JsonStorageFactory::CreateNew(omu::IIO* target, const JsonStorageSettings* settings,
                                       omu::IStorage** storage) {
  if (!target || !storage) return omu::errInvalidArgument;
  *storage = nullptr;
  return MakeTree(GetServiceLocator(), target, nullptr, settings, storage);
}

result_t JsonStorageFactory::Open(omu::IIO* source, bool readOnly, const JsonStorageSettings* settings,
                                  omu::IStorage** storage) {
  if (!source || !storage) return omu::errInvalidArgument;
  *storage = nullptr;
  // A read-only root is bound to a null target, while the source is still loaded.
  return MakeTree(GetServiceLocator(), readOnly ? nullptr : source, source, settings, storage);
}

}  // namespace services
