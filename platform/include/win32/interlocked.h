// Stands in for the Win32 Interlocked* functions: sequentially consistent atomic
// read-modify-write on aligned 32-bit and 64-bit integers (signed or unsigned,
// as Win32's C++ overloads accept) and on pointers. Results follow Win32:
// Increment and Decrement return the new value; Exchange, ExchangeAdd and
// CompareExchange return the old one.
#pragma once

#include <type_traits>

#include "win32/types.h"

namespace zulplatform {
template <class T>
using EnableIfInterlocked =
    std::enable_if_t<std::is_integral<T>::value && (sizeof(T) == 4 || sizeof(T) == 8), int>;
}  // namespace zulplatform

template <class T, zulplatform::EnableIfInterlocked<T> = 0>
inline T InterlockedIncrement(volatile T* target) {
  return __atomic_add_fetch(target, T(1), __ATOMIC_SEQ_CST);
}

template <class T, zulplatform::EnableIfInterlocked<T> = 0>
inline T InterlockedDecrement(volatile T* target) {
  return __atomic_sub_fetch(target, T(1), __ATOMIC_SEQ_CST);
}

template <class T, zulplatform::EnableIfInterlocked<T> = 0>
inline T InterlockedExchange(volatile T* target, T value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

template <class T, zulplatform::EnableIfInterlocked<T> = 0>
inline T InterlockedExchangeAdd(volatile T* target, T value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

template <class T, zulplatform::EnableIfInterlocked<T> = 0>
inline T InterlockedCompareExchange(volatile T* target, T exchange, T comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

inline LONGLONG InterlockedIncrement64(volatile LONGLONG* target) {
  return InterlockedIncrement(target);
}
inline LONGLONG InterlockedDecrement64(volatile LONGLONG* target) {
  return InterlockedDecrement(target);
}
inline LONGLONG InterlockedExchange64(volatile LONGLONG* target, LONGLONG value) {
  return InterlockedExchange(target, value);
}
inline LONGLONG InterlockedCompareExchange64(volatile LONGLONG* target, LONGLONG exchange,
                                             LONGLONG comparand) {
  return InterlockedCompareExchange(target, exchange, comparand);
}

inline void* InterlockedExchangePointer(void* volatile* target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

inline void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange,
                                               void* comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
