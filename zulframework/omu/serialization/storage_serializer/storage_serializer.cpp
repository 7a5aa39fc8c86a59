// The storage serializer's interface operations: the top-level write and read
// around the walk, holders, records created while reading and error chains.
#include "omu/serialization/storage_serializer/storage_serializer.h"

#include "omu/rtl/exception.h"
#include "omu/rtl/exception_trace_helper.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/result_boundary.h"
#include "omu/serialization/errors/error_chain.h"

namespace services {

using omu::Failed;
using omu::sOk;

namespace {

// The context of a top-level call on the storage's node.
StorageContext TopContext(omu::IStorage* storage, uint32 flags, omu::IErrorInfo** errorSlot) {
  StorageContext ctx;
  ctx.node = storage;
  // Nested copies this flag, strict and errorSlot into each child context, so what is set at the
  // top holds for the whole walk.
  ctx.noUniqueId = (flags & omu::storNoUniqueId) != 0;
  ctx.errorSlot = errorSlot;
  return ctx;
}

}  // namespace

StorageSerializer::StorageSerializer(omu::IServiceLocator* locator, omu::IStructMetaInfoRegistry* registry,
                                     bool useLocatorRegistry)
    : SimpleObjectBase(locator), SerializerBase(locator, registry, useLocatorRegistry) {}

// Begin and End form a pair. When BeginSerialize fails, EndSerialize is not called; once it has
// succeeded, EndSerialize runs even if the walk failed, because it receives the walk's result as
// its argument.
result_t StorageSerializer::WriteTop(const void* record, const SerObjDescriptor* descriptor, omu::IStorage* storage,
                                     uint32 flags, omu::IErrorInfo** errorSlot) {
  StorageContext ctx = TopContext(storage, flags, errorSlot);
  result_t result = BeginSerialize(ctx);
  if (Failed(result)) return result;
  result = EndSerialize(ctx, SerializeObject(ctx, record, descriptor));
  // Positive results are folded into sOk here, so a caller sees either 0 or a failure.
  return Failed(result) ? result : sOk;
}

// The record and descriptor are in-out pointers: the caller passes what it has, and the walk may
// fill in what is null. The pairing of Begin and End is the same as in WriteTop.
result_t StorageSerializer::ReadTop(void** record, const SerObjDescriptor** descriptor, omu::IStorage* storage,
                                    uint32 flags, omu::IErrorInfo** errorSlot) {
  StorageContext ctx = TopContext(storage, flags, errorSlot);
  // A strict read makes Tolerate and the field loop hand on missing data as failures. Writing has
  // no such mode, so WriteTop leaves the field at its default.
  ctx.strict = (flags & omu::storStrict) != 0;
  result_t result = BeginDeserialize(ctx);
  if (Failed(result)) return result;
  result = EndDeserialize(ctx, DeserializeObject(ctx, record, descriptor));
  return Failed(result) ? result : sOk;
}

result_t StorageSerializer::ReadIntoHolder(omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage,
                                           uint32 flags, omu::IErrorInfo** errorSlot) {
  // An object without a descriptor cannot be walked, since nothing tells its layout. A holder
  // without an object passes, with or without a descriptor.
  if (record.get_object() && !record.descriptor()) return omu::errInvalidArgument;
  // ReadTop works through the pointers that this object gives out, so it has to live until ReadTop
  // has returned. The return expression is evaluated before the local is destroyed, which gives
  // that order.
  HolderHandOver read(record, record.descriptor(), RecordAllocator());
  return ReadTop(read.object(), read.descriptor(), storage, flags, errorSlot);
}

result_t StorageSerializer::Serialize(const omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage) {
  return omu::ResultBoundary([&]() -> result_t {
    if (!storage || !record.get_object() || !record.descriptor()) return omu::errInvalidArgument;
    // The null error slot makes OnError return at once, so this overload reports nothing beyond
    // the result code.
    return WriteTop(record.get_object(), record.descriptor(), storage, 0, nullptr);
  });
}

result_t StorageSerializer::Serialize(omu::IStorage* storage, const void* record, const SerObjDescriptor* descriptor) {
  return omu::ResultBoundary([&]() -> result_t {
    if (!storage || !record || !descriptor) return omu::errInvalidArgument;
    return WriteTop(record, descriptor, storage, 0, nullptr);
  });
}

result_t StorageSerializer::Deserialize(omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage) {
  return omu::ResultBoundary([&]() -> result_t {
    if (!storage) return omu::errInvalidArgument;
    return ReadIntoHolder(record, storage, 0, nullptr);
  });
}

result_t StorageSerializer::Deserialize(omu::IStorage* storage, void** record, const SerObjDescriptor* descriptor) {
  return omu::ResultBoundary([&]() -> result_t {
    // The order of the tests matters: record is checked before it is dereferenced. A record that
    // already exists needs a descriptor, while a null *record may come without one.
    if (!storage || !record || (*record && !descriptor)) return omu::errInvalidArgument;
    // The read goes through the object and type pointers that ReadIntoRawRecord supplies, not
    // through the caller's record directly.
    return ReadIntoRawRecord(record, descriptor, [&](void** object, const SerObjDescriptor** type) {
      return ReadTop(object, type, storage, 0, nullptr);
    });
  });
}

result_t StorageSerializer::Serialize(const omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage,
                                      uint32 flags, omu::IErrorInfo** error) {
  try {
    // Invalid arguments return before the chain exists, so no error object is recorded for them.
    if (!storage || !record.get_object() || !record.descriptor()) return omu::errInvalidArgument;
    ErrorChain chain(error);
    // The walk runs first, as the argument of Finish, and OnError appends to the chain's slot
    // meanwhile. Finish therefore sees the final result together with the errors gathered.
    return chain.Finish(WriteTop(record.get_object(), record.descriptor(), storage, flags, chain.Slot()));
  } catch (...) {
    return omu::detail::ExceptionTraceHelper(GetTracer()).TranslateException();
  }
}

result_t StorageSerializer::Deserialize(omu::detail::AnyDescrPtrBase& record, omu::IStorage* storage, uint32 flags,
                                        omu::IErrorInfo** error) {
  try {
    // The holder's content is checked later, in ReadIntoHolder; that failure already passes
    // through the chain's Finish.
    if (!storage) return omu::errInvalidArgument;
    ErrorChain chain(error);
    return chain.Finish(ReadIntoHolder(record, storage, flags, chain.Slot()));
  } catch (...) {
    return omu::detail::ExceptionTraceHelper(GetTracer()).TranslateException();
  }
}

}  // namespace services
