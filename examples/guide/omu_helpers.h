// The few idioms every framework program of the guide uses: the text of a result
// code as UTF-8, a check that ends the program on a failed code, the three ways
// to get an interface (from a locator: a service; from a class factory: a new
// object; from another interface of the same object), and the root locator's
// creation and shutdown.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "omu/module/class_lookup.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/rtl/result.h"
#include "omu/service_locator.h"
#include "omu/text/conversions.h"
#include "omu/threading/ishutdown.h"
#include "zulframework/locator/root_service_locator.h"

namespace guide {

// GetResultCodeText gives UTF-16; each unit takes at most three UTF-8 bytes.
inline std::string ResultText(omu::result_t code) {
  const std::u16string text = omu::GetResultCodeText(code);
  std::string utf8(3 * text.size(), '\0');
  utf8.resize(omu::text::Utf16ToUtf8(text.data(), text.size(), &utf8[0]));
  return utf8;
}

inline void PrintResult(const char* what, omu::result_t code) {
  std::printf("%s: 0x%08x (%s)\n", what, static_cast<unsigned>(code), ResultText(code).c_str());
}

// Ends the program with the code's text when code is a failure.
inline void Check(omu::result_t code, const char* what) {
  if (omu::Succeeded(code)) return;
  PrintResult(what, code);
  std::exit(1);
}

// The service of interface I that the locator offers (null when it has none).
template <class I>
omu::objptr_t<I> Get(omu::IServiceLocator* locator, omu::result_t* result = nullptr) {
  omu::objptr_t<I> service;
  const omu::result_t got = locator->GetInterface(OMU_UUID_OF(I), OMU_SERVICEKEY_ANY, service.RefVoid());
  if (result) *result = got;
  return service;
}

// A new object of classId made under locator, asked for I (null on failure).
template <class I>
omu::objptr_t<I> Create(omu::uint32 classId, omu::IServiceLocator* locator,
                        omu::result_t* result = nullptr) {
  omu::objptr_t<omu::IObjectFactory> factory;
  omu::objptr_t<I> object;
  omu::result_t made = omu::GetObjectFactory(classId, factory.Ref());
  if (omu::Succeeded(made)) made = factory->CreateInstance(locator, OMU_UUID_OF(I), object.RefVoid());
  if (result) *result = made;
  return object;
}

// Another interface of the same object (null when it has none).
template <class I>
omu::objptr_t<I> Query(omu::IObject* object) {
  omu::objptr_t<I> face;
  if (object) object->QueryInterface(OMU_UUID_OF(I), face.RefVoid());
  return face;
}

// A root service locator of its own: without a base locator it makes its own
// allocator and tracer. Ends the program when it cannot be made.
inline omu::objptr_t<omu::IServiceLocator> CreateRoot() {
  omu::result_t result = 0;
  auto root = Create<omu::IServiceLocator>(omu::services::RootServiceLocator::kClassId, nullptr, &result);
  Check(result, "creating the root locator");
  return root;
}

// The services hold references to the root: it is shut down before its last
// release.
inline void ShutDown(omu::objptr_t<omu::IServiceLocator>& root) {
  Check(Query<omu::IShutdown>(root.Get())->Shutdown(), "Shutdown");
  root.Reset();
}

}  // namespace guide
