// Two small interfaces for the object-model tests, and an id nothing implements.
#pragma once

#include "omu/rtl/iobject.h"

namespace object_test {

struct IFoo : omu::IObject {
  OMU_INTERFACE_ID(0x0f00f001);
  virtual int Foo() = 0;

 protected:
  ~IFoo() = default;
};

struct IBar : omu::IObject {
  OMU_INTERFACE_ID(0x0ba40002);
  virtual int Bar() = 0;

 protected:
  ~IBar() = default;
};

constexpr omu::uint32 kUnknownIid = 0x0bad0003;

// A value that no query leaves behind by chance.
inline void* Sentinel() { return reinterpret_cast<void*>(0x5e5e); }

}  // namespace object_test
