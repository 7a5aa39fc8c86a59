// omu::ObjectRootEx<Strategy>: the root base of every implementation class.
//
// An implementation class derives from its interfaces, then from ObjectRootEx with the
// service strategy it needs (omu/rtl/service_strategy.h), lists its interfaces with
// OMU_INTERFACE_MAP and is made concrete by omu::Object<T, Factory> or
// omu::AutoObject<T>. Classes on a strategy that keeps the locator are constructed by
// Object<> as T(IServiceLocator*); classes on NoServiceStrategy as T().
// The destructor is virtual so that an object may delete itself through its class.
#pragma once

#include <type_traits>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/service_strategy.h"

namespace omu {

template <class Strategy>
class ObjectRootEx : public Strategy {
 public:
  using ServiceStrategy = Strategy;

  ObjectRootEx(const ObjectRootEx&) = delete;
  ObjectRootEx& operator=(const ObjectRootEx&) = delete;
  virtual ~ObjectRootEx() = default;

 protected:
  ObjectRootEx() = default;
  explicit ObjectRootEx(IServiceLocator* locator) : Strategy(locator) {}
};

namespace detail {

// True for classes whose strategy keeps the creating locator.
template <class T>
constexpr bool KeepsServiceLocator = std::is_base_of<DirectServiceStrategy, T>::value;

}  // namespace detail
}  // namespace omu
