// The arguments of one remote call as a tuple of elements, and the record
// descriptors that carry them through the binary serializer.
//
// An element, RemoteArgument<Ref, InPolicy, Value, OutPolicy>, holds a part for
// each direction and the stored value. A policy says whether the value travels
// in that direction and how:
//   ByRef<T>  the part points at the value (the caller's variable on the calling
//             side, the element's own value on the serving side); T is an
//             integer, a guid_t, a vector_t of guid_t or of records, or an
//             anydescrptr_t record holder;
//   Void      nothing travels;
//   Handle    an interface pointer (Value = Obj<I>) travels as its 64-bit handle,
//             made by the object manager when it is sent and turned back into a
//             proxy when it is received (a handle that no proxy can be made for
//             is given back with ReleaseHandle, count 1).
// The method's int result is always the first element:
//   RemoteArgument<int&, Void, int, ByRef<int>>                 the result
//   RemoteArgument<unsigned int&, ByRef<unsigned int>, unsigned int, Void>  an input number
//   RemoteArgument<T*, Void, T, ByRef<T>>                       an output number
//   RemoteArgument<I*, Handle, Obj<I>, Void>                    an input interface
//   RemoteArgument<I**, Void, Obj<I>, Handle>                   an output interface
// Tuples and elements live on the stack of one call and are not copyable (parts
// point into them). Each direction of a tuple has one static descriptor
// (serialization id 0, no name, no helper): one field per element in tuple
// order, an element that does not travel being a field the serializer writes
// and reads as nothing.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "omu/remoting/marshal_context.h"
#include "omu/result_codes.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/serialization/descriptor/record.h"
#include "omu/serialization/descriptor/vector_helper_impl.h"
#include "omu/types/guid.h"
#include "omu/types/vector.h"

namespace omu {
namespace remoting {

enum class Direction { kInput, kOutput };

namespace detail {

template <class T>
constexpr uint32 TypeIdOf() {
  static_assert(std::is_integral<T>::value, "scalar arguments are integers");
  if constexpr (sizeof(T) == 1) {
    return std::is_signed<T>::value ? sertype::Int8 : sertype::UInt8;
  } else if constexpr (sizeof(T) == 2) {
    return std::is_signed<T>::value ? sertype::Int16 : sertype::Word;
  } else if constexpr (sizeof(T) == 4) {
    return sertype::Int32;
  } else {
    return sertype::Int64;
  }
}

constexpr SerObjFieldDescriptor Field(uint32 typeId, uint32 flags, uint32 offset, uint32 size) {
  return SerObjFieldDescriptor{typeId, "", flags, offset, size, nullptr, 0, nullptr, 0};
}

constexpr SerObjFieldDescriptor EndField() {
  return SerObjFieldDescriptor{0, nullptr, serFlagsEndOfTable, 0, 0, nullptr, 0, nullptr, 0};
}

// The field of a part that points at a value of type T: an integer, a 16-byte
// identifier, a vector of identifiers or of records, or a record holder.
template <class T, class = void>
struct ValueField {
  static constexpr SerObjFieldDescriptor At(uint32 offset) {
    return Field(TypeIdOf<T>(), serFlagPointer, offset, static_cast<uint32>(sizeof(T)));
  }
};

template <>
struct ValueField<guid_t> {
  static constexpr SerObjFieldDescriptor At(uint32 offset) {
    return Field(sertype::Byte, serFlagFixedArray | serFlagPointer, offset, static_cast<uint32>(sizeof(guid_t)));
  }
};

template <>
struct ValueField<types::vector_t<guid_t>> {
  using V = types::vector_t<guid_t>;
  static constexpr SerObjFieldDescriptor At(uint32 offset) {
    return SerObjFieldDescriptor{sertype::Byte, "", serFlagIndirect | serFlagContainerMask, offset,
                                 static_cast<uint32>(sizeof(V)), nullptr, 0, &serVectorHelperOf<V>, 0};
  }
};

template <class R>
struct ValueField<types::vector_t<R>, std::enable_if_t<IsSerObjRecord<R>::value>> {
  using V = types::vector_t<R>;
  static constexpr SerObjFieldDescriptor At(uint32 offset) {
    return SerObjFieldDescriptor{R::serObjId, "", serFlagIndirect | serFlagsRecordVector, offset,
                                 static_cast<uint32>(sizeof(V)), nullptr, 0, &serVectorHelperOf<V>, 0};
  }
};

template <class R>
struct ValueField<anydescrptr_t<R>, std::enable_if_t<IsSerObjRecord<R>::value>> {
  static constexpr SerObjFieldDescriptor At(uint32 offset) {
    return Field(R::serObjId, serFlagIndirect | serKindHolder, offset,
                 static_cast<uint32>(sizeof(anydescrptr_t<R>)));
  }
};

}  // namespace detail

// An interface pointer held by an element. The element owns pointer (released
// with the tuple); sink, when set, is the calling side's variable that receives
// a returned interface (owned by the caller).
template <class I>
struct Obj {
  I* pointer = nullptr;
  I** sink = nullptr;

  Obj() = default;
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  ~Obj() {
    if (pointer) pointer->Release();
  }
};

struct Void {
  struct Part {};
  template <class Value>
  static Part PartFor(Value&) noexcept {
    return Part{};
  }
  template <class Value>
  static constexpr SerObjFieldDescriptor FieldAt(uint32 offset) {
    return detail::Field(sertype::NestedRecord, 0xF, offset, 0);
  }
};

template <class T>
struct ByRef {
  using Part = T*;
  static Part PartFor(T& value) noexcept { return &value; }
  template <class Value>
  static constexpr SerObjFieldDescriptor FieldAt(uint32 offset) {
    return detail::ValueField<T>::At(offset);
  }
};

struct Handle {
  using Part = uint64;
  template <class Value>
  static Part PartFor(Value&) noexcept {
    return 0;
  }
  template <class Value>
  static constexpr SerObjFieldDescriptor FieldAt(uint32 offset) {
    return detail::Field(sertype::Int64, 0, offset, 8);
  }
};

template <class Ref, class InPolicy, class Value, class OutPolicy>
struct RemoteArgument {
  template <Direction d>
  using PolicyOf = std::conditional_t<d == Direction::kInput, InPolicy, OutPolicy>;

  typename InPolicy::Part in;
  typename OutPolicy::Part out;
  Value value;

  // Serving side (and the result): the parts point at the element's own value.
  RemoteArgument() noexcept : in(InPolicy::PartFor(value)), out(OutPolicy::PartFor(value)), value() {}
  // Calling side: bound to the caller's argument.
  explicit RemoteArgument(Ref argument) noexcept : RemoteArgument() { Bind(argument); }
  RemoteArgument(const RemoteArgument&) = delete;
  RemoteArgument& operator=(const RemoteArgument&) = delete;

  template <Direction d>
  static constexpr SerObjFieldDescriptor Field(uint32 elementOffset) {
    const uint32 part = d == Direction::kInput ? static_cast<uint32>(offsetof(RemoteArgument, in))
                                               : static_cast<uint32>(offsetof(RemoteArgument, out));
    return PolicyOf<d>::template FieldAt<Value>(elementOffset + part);
  }

  // Before the part of direction d is serialized: an interface becomes a handle.
  template <Direction d>
  result_t Send(MarshalContext* context) {
    if constexpr (std::is_same<PolicyOf<d>, Handle>::value) {
      uint64& handle = PartOf<d>();
      handle = 0;
      if (!value.pointer) return sOk;
      if (!context || !context->objectManager) return errInvalidArgument;
      return context->objectManager->CreateStubHandle(OMU_UUID_OF(InterfaceOf<Value>), value.pointer, &handle);
    } else {
      (void)context;
      return sOk;
    }
  }

  // After the part of direction d was deserialized: a handle becomes a proxy.
  template <Direction d>
  result_t Receive(MarshalContext* context) {
    if constexpr (std::is_same<PolicyOf<d>, Handle>::value) {
      const uint64 handle = PartOf<d>();
      auto** target = value.sink ? value.sink : &value.pointer;
      if (handle == 0) return sOk;
      const uint32 low = static_cast<uint32>(handle);
      const uint32 high = static_cast<uint32>(handle >> 32);
      result_t made = errInvalidArgument;
      if (context && context->objectManager) {
        made = context->objectManager->CreateProxy(low, high, context->channel, OMU_UUID_OF(InterfaceOf<Value>),
                                                   reinterpret_cast<void**>(target));
      }
      // The sender counted the handle for this side; without a proxy nobody
      // would ever give it back.
      if (Failed(made) && context && context->connection) {
        *target = nullptr;
        static_cast<IRemotingConnection*>(context->connection)->ReleaseHandle(low, high, 1);
      }
      return made;
    } else {
      (void)context;
      return sOk;
    }
  }

  // The part of direction d.
  template <Direction d>
  auto& PartOf() noexcept {
    if constexpr (d == Direction::kInput) {
      return in;
    } else {
      return out;
    }
  }

  // The argument handed to the real method on the serving side.
  decltype(auto) Arg() noexcept {
    if constexpr (IsObj<Value>::value) {
      if constexpr (std::is_pointer<std::remove_pointer_t<Ref>>::value) {
        return &value.pointer;
      } else {
        return value.pointer;
      }
    } else if constexpr (std::is_pointer<Ref>::value) {
      return &value;
    } else {
      return (value);
    }
  }

 private:
  template <class V>
  struct IsObj : std::false_type {};
  template <class I>
  struct IsObj<Obj<I>> : std::true_type {
    using Interface = I;
  };
  template <class V>
  using InterfaceOf = typename IsObj<V>::Interface;

  void Bind(Ref argument) noexcept {
    if constexpr (IsObj<Value>::value) {
      if constexpr (std::is_pointer<std::remove_pointer_t<Ref>>::value) {
        value.sink = argument;
        if (argument) *argument = nullptr;
      } else {
        value.pointer = argument;
        if (argument) argument->AddRef();
      }
    } else if constexpr (std::is_pointer<Ref>::value) {
      BindParts(argument);
    } else {
      BindParts(&argument);
    }
  }

  template <class T>
  void BindParts(T* variable) noexcept {
    if constexpr (!std::is_same<InPolicy, Void>::value) in = variable;
    if constexpr (!std::is_same<OutPolicy, Void>::value) out = variable;
  }
};

// Tuples of one to four elements, the result first.
template <class A0>
struct Tuple1 {
  A0 a0;
  template <class F>
  decltype(auto) Visit(F&& f) {
    return f(a0);
  }
  template <Direction d>
  static constexpr std::array<SerObjFieldDescriptor, 2> Fields() {
    return {{A0::template Field<d>(offsetof(Tuple1, a0)), detail::EndField()}};
  }
};

template <class A0, class A1>
struct Tuple2 {
  A0 a0;
  A1 a1;
  template <class F>
  decltype(auto) Visit(F&& f) {
    return f(a0, a1);
  }
  template <Direction d>
  static constexpr std::array<SerObjFieldDescriptor, 3> Fields() {
    return {{A0::template Field<d>(offsetof(Tuple2, a0)), A1::template Field<d>(offsetof(Tuple2, a1)),
             detail::EndField()}};
  }
};

template <class A0, class A1, class A2>
struct Tuple3 {
  A0 a0;
  A1 a1;
  A2 a2;
  template <class F>
  decltype(auto) Visit(F&& f) {
    return f(a0, a1, a2);
  }
  template <Direction d>
  static constexpr std::array<SerObjFieldDescriptor, 4> Fields() {
    return {{A0::template Field<d>(offsetof(Tuple3, a0)), A1::template Field<d>(offsetof(Tuple3, a1)),
             A2::template Field<d>(offsetof(Tuple3, a2)), detail::EndField()}};
  }
};

template <class A0, class A1, class A2, class A3>
struct Tuple4 {
  A0 a0;
  A1 a1;
  A2 a2;
  A3 a3;
  template <class F>
  decltype(auto) Visit(F&& f) {
    return f(a0, a1, a2, a3);
  }
  template <Direction d>
  static constexpr std::array<SerObjFieldDescriptor, 5> Fields() {
    return {{A0::template Field<d>(offsetof(Tuple4, a0)), A1::template Field<d>(offsetof(Tuple4, a1)),
             A2::template Field<d>(offsetof(Tuple4, a2)), A3::template Field<d>(offsetof(Tuple4, a3)),
             detail::EndField()}};
  }
};

// The element of a method's int result.
using ResultArgument = RemoteArgument<int&, Void, int, ByRef<int>>;
// An input number.
template <class T>
using InArgument = RemoteArgument<T&, ByRef<T>, T, Void>;
// A value that travels both ways (the serving side starts from the caller's).
template <class T>
using InOutArgument = RemoteArgument<T&, ByRef<T>, T, ByRef<T>>;
// An output number.
template <class T>
using OutArgument = RemoteArgument<T*, Void, T, ByRef<T>>;
// Input and output interfaces.
template <class I>
using InObject = RemoteArgument<I*, Handle, Obj<I>, Void>;
template <class I>
using OutObject = RemoteArgument<I**, Void, Obj<I>, Handle>;

// The two descriptors of a tuple type.
template <class Tuple>
struct TupleDescriptors {
  static constexpr auto kInputFields = Tuple::template Fields<Direction::kInput>();
  static constexpr auto kOutputFields = Tuple::template Fields<Direction::kOutput>();
  static constexpr SerObjDescriptor kInput{0, nullptr, 0, kInputFields.data(), nullptr};
  static constexpr SerObjDescriptor kOutput{0, nullptr, 0, kOutputFields.data(), nullptr};
};

// Every element's Send (or Receive) for direction d, in order; the first failure ends it.
template <Direction d, class Tuple>
result_t SendAll(Tuple& tuple, MarshalContext* context) {
  return tuple.Visit([context](auto&... element) {
    result_t result = sOk;
    (void)((Succeeded(result = element.template Send<d>(context))) && ...);
    return result;
  });
}

template <Direction d, class Tuple>
result_t ReceiveAll(Tuple& tuple, MarshalContext* context) {
  return tuple.Visit([context](auto&... element) {
    result_t result = sOk;
    (void)((Succeeded(result = element.template Receive<d>(context))) && ...);
    return result;
  });
}

}  // namespace remoting
}  // namespace omu
