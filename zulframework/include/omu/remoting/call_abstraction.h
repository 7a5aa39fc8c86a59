// The two argument abstractions over a tuple of remote_arguments.h.
//
// ArgumentsAbstraction<Tuple>::Instance is the calling side: it sends the
// inputs, receives the outputs and invokes nothing. CallAbstraction<I, Tuple,
// Method> is the serving side: it receives the inputs, calls the member
// function of I on the target with them (the int result into the tuple's first
// element) and sends the outputs. Both point at a tuple on the caller's stack
// and own nothing.
#pragma once

#include <utility>

#include "omu/remoting/arguments_abstraction.h"
#include "omu/remoting/proxy_base.h"
#include "omu/remoting/remote_arguments.h"

namespace omu {
namespace remoting {

template <class Tuple>
struct ArgumentsAbstraction {
  class Instance final : public IArgumentsAbstraction {
   public:
    explicit Instance(Tuple& tuple) noexcept : m_tuple(&tuple) {}

    result_t MarshalOutgoing(MarshalContext* context) override {
      return SendAll<Direction::kInput>(*m_tuple, context);
    }
    result_t DemarshalIncoming(MarshalContext* context) override {
      return ReceiveAll<Direction::kOutput>(*m_tuple, context);
    }
    const SerObjDescriptor* GetOutgoingDescriptor() override { return &TupleDescriptors<Tuple>::kInput; }
    const SerObjDescriptor* GetIncomingDescriptor() override { return &TupleDescriptors<Tuple>::kOutput; }
    void* GetOutgoingArguments() override { return m_tuple; }
    void* GetIncomingArguments() override { return m_tuple; }
    result_t Invoke(IObject*) override { return sOk; }

   private:
    Tuple* m_tuple;
  };
};

template <class I, class Tuple, class Method>
class CallAbstraction final : public IArgumentsAbstraction {
 public:
  CallAbstraction(Tuple& tuple, Method method) noexcept : m_tuple(&tuple), m_method(method) {}

  result_t MarshalOutgoing(MarshalContext* context) override {
    return SendAll<Direction::kOutput>(*m_tuple, context);
  }
  result_t DemarshalIncoming(MarshalContext* context) override {
    return ReceiveAll<Direction::kInput>(*m_tuple, context);
  }
  const SerObjDescriptor* GetOutgoingDescriptor() override { return &TupleDescriptors<Tuple>::kOutput; }
  const SerObjDescriptor* GetIncomingDescriptor() override { return &TupleDescriptors<Tuple>::kInput; }
  void* GetOutgoingArguments() override { return m_tuple; }
  void* GetIncomingArguments() override { return m_tuple; }

  // REQUIRES: target is the IObject face of an I.
  result_t Invoke(IObject* target) override {
    I* object = static_cast<I*>(target);
    const Method method = m_method;
    m_tuple->Visit([object, method](auto& result, auto&... arguments) {
      result.value = (object->*method)(arguments.Arg()...);
    });
    return sOk;
  }

 private:
  Tuple* m_tuple;
  Method m_method;
};

// The serving-side abstraction of tuple for member function method of I.
template <class I, class Tuple, class Method>
CallAbstraction<I, Tuple, Method> MakeCallAbstraction(Tuple& tuple, Method method) noexcept {
  return CallAbstraction<I, Tuple, Method>(tuple, method);
}

// A generated proxy method: the call through proxy's SyncMethodProxy; its
// failure as it is, else the method's result from the tuple's first element.
template <class Tuple>
result_t CallRemoteMethod(ProxyBase& proxy, const CallId& call, Tuple& tuple) {
  typename ArgumentsAbstraction<Tuple>::Instance arguments(tuple);
  const result_t result = proxy.SyncMethodProxy(call, arguments);
  return Failed(result) ? result : tuple.a0.value;
}

// A generated proxy method whose element is an in-out value bound to the
// caller's variable: the value is sent from variable but received into
// received (an empty value of the same kind), which replaces variable once the
// reply has been read. So a reply that cannot be read leaves the caller's value
// whole, and a held record is never read into a record of another kind.
template <class Tuple, class Element, class T>
result_t CallRemoteMethodInOut(ProxyBase& proxy, const CallId& call, Tuple& tuple, Element& element, T& variable,
                               T received) {
  element.out = &received;
  typename ArgumentsAbstraction<Tuple>::Instance arguments(tuple);
  const result_t result = proxy.SyncMethodProxy(call, arguments);
  if (Failed(result)) return result;
  using std::swap;
  swap(variable, received);
  return tuple.a0.value;
}

}  // namespace remoting
}  // namespace omu
