// Service strategies: what an object keeps of the locator that created it.
//
//   NoServiceStrategy      keeps nothing.
//   DirectServiceStrategy  keeps the locator (one reference); GetAllocator/GetTracer
//                          ask it anew on every call.
//   StoreServiceStrategy   keeps the locator, and the allocator and tracer fetched once
//                          in the constructor (a missing one throws there).
//   CacheServiceStrategy   keeps the locator and the allocator fetched on first use.
//
// The strategy is the base of omu::ObjectRootEx<Strategy>. Every strategy may be
// constructed with a null locator (Direct's getters then throw). Not copyable: an
// object's services belong to that object.
#pragma once

#include <atomic>

#include "omu/allocator.h"
#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"
#include "omu/tracer.h"

namespace omu {

class NoServiceStrategy {
 protected:
  NoServiceStrategy() noexcept = default;
  explicit NoServiceStrategy(IServiceLocator*) noexcept {}
  NoServiceStrategy(const NoServiceStrategy&) = delete;
  NoServiceStrategy& operator=(const NoServiceStrategy&) = delete;
  ~NoServiceStrategy() = default;
};

class DirectServiceStrategy {
 public:
  // The locator's allocator; throws omu::RuntimeError ("objbase", 130,
  // "GetAllocator error: can't get interface") when it offers none.
  objptr_t<IAllocator> GetAllocator() const;
  // The locator's tracer; throws omu::RuntimeError ("objbase", 138,
  // "GetTracer error: can't get interface") when it offers none.
  objptr_t<ITracer> GetTracer() const;

  // Non-throwing forms: null when the locator is null or offers no such service.
  objptr_t<IAllocator> FindAllocator() const noexcept;
  objptr_t<ITracer> FindTracer() const noexcept;

  // The kept locator (not AddRef'd for the caller); may be null.
  IServiceLocator* GetServiceLocator() const noexcept { return m_locator; }

 protected:
  DirectServiceStrategy() noexcept = default;
  explicit DirectServiceStrategy(IServiceLocator* locator) noexcept;
  DirectServiceStrategy(const DirectServiceStrategy&) = delete;
  DirectServiceStrategy& operator=(const DirectServiceStrategy&) = delete;
  ~DirectServiceStrategy();

 private:
  IServiceLocator* m_locator = nullptr;
};

class StoreServiceStrategy : public DirectServiceStrategy {
 public:
  // The allocator and tracer fetched at construction (kept by the object, not
  // AddRef'd for the caller); never null.
  IAllocator* GetAllocator() const noexcept { return m_allocator; }
  ITracer* GetTracer() const noexcept { return m_tracer; }

 protected:
  // Fetches allocator and tracer through the locator; throws omu::RuntimeError when
  // either is missing.
  explicit StoreServiceStrategy(IServiceLocator* locator);
  ~StoreServiceStrategy();

 private:
  IAllocator* m_allocator = nullptr;
  ITracer* m_tracer = nullptr;
};

class CacheServiceStrategy : public DirectServiceStrategy {
 public:
  // The kept allocator (not AddRef'd for the caller), fetched from the locator on
  // first use; throws omu::RuntimeError when the locator offers none.
  IAllocator* GetAllocator() const;

 protected:
  CacheServiceStrategy() noexcept = default;
  explicit CacheServiceStrategy(IServiceLocator* locator) noexcept
      : DirectServiceStrategy(locator) {}
  ~CacheServiceStrategy();

 private:
  mutable std::atomic<IAllocator*> m_allocator{nullptr};
};

}  // namespace omu
