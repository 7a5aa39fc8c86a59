// omu_wrapper::DummyObject<I>: the IObject part of a fixed, uncounted object that
// answers no interface query: AddRef and Release return 1 and change nothing,
// QueryInterface always gives 0x80000001 (the out-pointer is left untouched).
// The derived class implements I's own operations.
#pragma once

#include "omu/result_codes.h"
#include "omu/rtl/iobject.h"

namespace omu_wrapper {

template <class I>
class DummyObject : public I {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }

 protected:
  DummyObject() = default;
  ~DummyObject() = default;
};

}  // namespace omu_wrapper
