// Statistics counters of the receivers.
//
// ICounter is a 64-bit value that counts only while it is bound to a storage:
// an unbound counter ignores Add and Set and reads 0. Counter binds to its own
// storage when its owner builds it (BindToOwnStorage); SharedCounter is bound
// by whoever offers the storage, through Attach (the counter registry of a
// service locator). Counters are plain values without atomics: each belongs to
// one thread, the event loop's.
#pragma once

#include <string>

#include "omu/types.h"

namespace zulframework {
namespace snmp {

class ICounter {
 public:
  // Binds the counter to storage (a shared counter; a plain counter ignores it).
  virtual void Attach(omu::uint64* storage) = 0;
  virtual void Add(omu::uint64 value) = 0;
  virtual void Set(omu::uint64 value) = 0;
  virtual omu::uint64 Get() const = 0;
  virtual bool IsShared() const = 0;
  virtual ~ICounter() = default;
};

// The value pointer that every counter acts through; null while unbound.
template <class T>
class CounterBase {
 protected:
  void AddTo(T value) {
    if (m_value) *m_value += value;
  }
  void SetTo(T value) {
    if (m_value) *m_value = value;
  }
  T Read() const { return m_value ? *m_value : T(); }

  T* m_value = nullptr;
};

// A counter over storage of its own.
class Counter : public ICounter, private CounterBase<omu::uint64> {
 public:
  Counter() { m_value = &m_own; }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  void Attach(omu::uint64*) override {}
  void Add(omu::uint64 value) override { AddTo(value); }
  void Set(omu::uint64 value) override { SetTo(value); }
  omu::uint64 Get() const override { return Read(); }
  bool IsShared() const override { return false; }

 private:
  omu::uint64 m_own = 0;
};

// The value pointer, name and storage of a counter that someone else stores.
template <class T>
class SharedCounterBase : protected CounterBase<T> {
 protected:
  std::string m_name;
  T* m_shared = nullptr;
  omu::uint32 m_valueSize = sizeof(T);
};

// A counter whose storage a counter registry provides through Attach.
class SharedCounter : public ICounter, private SharedCounterBase<omu::uint64> {
 public:
  SharedCounter() = default;
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;

  void Attach(omu::uint64* storage) override {
    m_shared = storage;
    m_value = m_shared;
  }
  void Add(omu::uint64 value) override { AddTo(value); }
  void Set(omu::uint64 value) override { SetTo(value); }
  omu::uint64 Get() const override { return Read(); }
  bool IsShared() const override { return true; }
};

}  // namespace snmp
}  // namespace zulframework
