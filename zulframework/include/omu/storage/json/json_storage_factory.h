// omu::IJsonStorageFactory: makes JSON storage trees (json_storage.h) bound to
// a stream; services::JsonStorageFactory is its creatable implementation, made
// through the class tables as Object<JsonStorageFactory, LocatorObjectFactory>;
// the trees it makes use its locator's allocator and tracer.
#pragma once

#include "omu/fileio/iio.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/storage/json/json_storage.h"

namespace omu {

struct IJsonStorageFactory : IObject {
  OMU_INTERFACE_ID(0x2d52630a);

  // Slot 3: a new empty tree that Flush writes to target (from its position
  // now), settings copied (null: {4, 2, 0, 0}). Null target or out: 0x80000046.
  virtual result_t CreateNew(IIO* target, const ::services::JsonStorageSettings* settings, IStorage** storage) = 0;
  // Slot 4: a tree read from source's position; bound to source for Flush
  // unless readOnly. A read failure gives its code (an empty stream 0x8000006a),
  // a top value that is not a hash or list 0x80000040.
  virtual result_t Open(IIO* source, bool readOnly, const ::services::JsonStorageSettings* settings,
                        IStorage** storage) = 0;

 protected:
  ~IJsonStorageFactory() = default;
};

}  // namespace omu

namespace services {

class JsonStorageFactory : public omu::IJsonStorageFactory,
                           public omu::ObjectRootEx<omu::DirectServiceStrategy> {
 public:
  static constexpr omu::uint32 kClassId = 0x0d08a85c;

  OMU_INTERFACE_MAP(omu::IJsonStorageFactory)

  explicit JsonStorageFactory(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}

  omu::result_t CreateNew(omu::IIO* target, const JsonStorageSettings* settings, omu::IStorage** storage) override;
  omu::result_t Open(omu::IIO* source, bool readOnly, const JsonStorageSettings* settings,
                     omu::IStorage** storage) override;
};

}  // namespace services
