// The module's class-object lookups: whoever needs an object by class id asks
// omu::GetObjectFactory for that class's omu::IObjectFactory. They live in the
// wiring layer (zulframework/module/class_tables/), the one place that knows
// every component's classes.
//
// Every lookup stores the class's static factory in *out (AddRef'd, which does
// nothing on a static factory; releasing it is allowed and does nothing) and
// returns 0, or stores null and returns 0x80000043 for an id it does not know.
// A null out gives 0x80000046 and stores nothing.
//
// omu::GetObjectFactory asks, in this order, the serialization library's table,
// the services table, then the module's own entry for the proxy/stub factory
// registry (class id 0x2839fb5e); it moves on only on exactly 0x80000043.
#pragma once

#include "omu/object_factory.h"
#include "omu/service_locator.h"

namespace omu {

result_t GetObjectFactory(uint32 classId, IObjectFactory** out);

namespace services {

// The services table alone.
result_t GetObjectFactory(uint32 classId, IObjectFactory** out);

}  // namespace services

namespace serialization {

// The serialization library's table; the locator is not used.
result_t GetObjectFactory(IServiceLocator* locator, uint32 classId, IObjectFactory** out);

}  // namespace serialization
}  // namespace omu
