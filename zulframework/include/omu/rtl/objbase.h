// The object model: everything an implementation class needs to become a counted,
// creatable framework object.
//
//   omu::ObjectRootEx<Strategy> and the service strategies   omu/rtl/object_root.h
//   OMU_INTERFACE_MAP                                        omu/rtl/interface_map.h
//   omu::Object<T, Factory> and the factory policies         omu/rtl/object.h
//   omu::AutoObject<T>                                       omu/rtl/auto_object.h
//   omu::SimpleObjectBase<Strategy, I...>                    omu/rtl/simple_object_base.h
//   omu::CreateAndInit, omu::CreateObjectAndInit             omu/rtl/object_creator.h
//   omu::GenericObjectFactory<T>                             omu/rtl/generic_object_factory.h
//   the module object count                                  omu/rtl/module_lock.h
//
// A minimal class:
//
//   class Clock : public IClock, public omu::ObjectRootEx<omu::DirectServiceStrategy> {
//    public:
//     OMU_INTERFACE_MAP(IClock)
//     explicit Clock(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}
//     omu::result_t Now(omu::uint64* out) override;
//   };
//   omu::objptr_t<IClock> clock;
//   omu::Object<Clock, omu::LocatorObjectFactory>::CreateInstance(locator, clock.Ref());
#pragma once

#include "omu/allocator.h"
#include "omu/object_factory.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/iobject.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "omu/rtl/object_factory_policy.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/rtl/service_strategy.h"
#include "omu/rtl/simple_object_base.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"
