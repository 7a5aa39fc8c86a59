// The error objects of the serializers: services::BinarySerializerError and
// services::StorageSerializerError, one per record level that a failure passed
// through, linked into a chain.
//
// Each object keeps the level's result, record type, failing entry and vector
// element (the storage form also its node, counted; the binary form the stream
// position, set on the whole chain when the top-level call ends). An object
// owns a reference to the next one. The chain's first object is the innermost
// level; AppendError adds the enclosing levels at its end.
#pragma once

#include "omu/rtl/objbase.h"
#include "omu/serialization/errors/ierror_info.h"
#include "omu/serialization/storage/istorage.h"

namespace services {
namespace detail {

// What one level of a failure tells, shared by both error classes.
struct SerializerErrorLevel {
  SerializerErrorLevel(omu::result_t result, const omu::SerObjDescriptor* descriptor,
                       const omu::SerObjFieldDescriptor* entry, omu::uint32 index);
  // Copies the level into info.
  void FillFieldInfo(omu::SerializerFieldInfo* info) const;

  omu::result_t result;
  omu::types::string_t recordTypeName;
  omu::types::string_t fieldName;
  bool simpleValue;
  omu::uint32 index;
  omu::SerObjDescriptor descriptor;
  omu::SerObjFieldDescriptor entry;
};

// The description of result: the class's own text (null when it has none),
// otherwise the result code's own text.
omu::types::u16string_t DescribeResult(omu::result_t result, const char16_t* ownText);

template <class Context, class Derived>
class SerializerErrorBase
    : public omu::SimpleObjectBase<omu::StoreServiceStrategy, omu::IErrorInfo, Context> {
 public:
  omu::result_t GetResult(omu::result_t* result) override {
    if (!result) return omu::errInvalidArgument;
    *result = m_level.result;
    return omu::sOk;
  }
  omu::result_t GetDescription(omu::types::u16string_t* text) override {
    if (!text) return omu::errInvalidArgument;
    *text = DescribeResult(m_level.result, Derived::OwnDescription(m_level.result));
    return omu::sOk;
  }
  omu::result_t GetFieldInfo(omu::SerializerFieldInfo* info) override {
    if (!info) return omu::errInvalidArgument;
    m_level.FillFieldInfo(info);
    return omu::sOk;
  }
  omu::result_t GetInnerContext(Context** next) override {
    if (!next) return omu::errInvalidArgument;
    *next = m_next.Get();
    if (!m_next) return omu::sFalse;
    m_next->AddRef();
    return omu::sOk;
  }

  Derived* Next() const { return m_next.Get(); }
  // Takes over the reference that next carries.
  void SetNext(Derived* next) { m_next.Attach(next); }

 protected:
  SerializerErrorBase(omu::IServiceLocator* locator, const SerializerErrorLevel& level)
      : omu::SimpleObjectBase<omu::StoreServiceStrategy, omu::IErrorInfo, Context>(locator), m_level(level) {}

 private:
  SerializerErrorLevel m_level;
  omu::objptr_t<Derived> m_next;
};

}  // namespace detail

class BinarySerializerError final
    : public detail::SerializerErrorBase<omu::IBinarySerializerErrorContext, BinarySerializerError> {
 public:
  BinarySerializerError(omu::IServiceLocator* locator, const detail::SerializerErrorLevel& level)
      : SerializerErrorBase(locator, level) {}

  omu::result_t GetDataSize(omu::uint32* size) override;
  void SetDataSize(omu::uint32 size) { m_dataSize = size; }

  static const char16_t* OwnDescription(omu::result_t result);

 private:
  omu::uint32 m_dataSize = 0;
};

class StorageSerializerError final
    : public detail::SerializerErrorBase<omu::IStorageSerializerErrorContext, StorageSerializerError> {
 public:
  // References node (may be null).
  StorageSerializerError(omu::IServiceLocator* locator, const detail::SerializerErrorLevel& level,
                         omu::IStorage* node)
      : SerializerErrorBase(locator, level), m_node(node) {}

  omu::result_t GetStorage(omu::IStorage** node) override;

  static const char16_t* OwnDescription(omu::result_t result);

 private:
  omu::objptr_t<omu::IStorage> m_node;
};

// Adds error (whose reference the chain takes over) to the chain in *slot: an
// empty slot takes it, otherwise it goes after the chain's last object.
// REQUIRES: every object already in *slot is an Error.
template <class Error>
void AppendError(omu::IErrorInfo** slot, Error* error) {
  if (!*slot) {
    *slot = error;
    return;
  }
  Error* last = static_cast<Error*>(*slot);
  while (last->Next()) last = last->Next();
  last->SetNext(error);
}

// Sets the stream position of every object of a binary error chain.
void SetChainDataSize(omu::IErrorInfo* chain, omu::uint32 size);

}  // namespace services
