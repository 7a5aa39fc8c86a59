/*
 * Gives access to a locator's allocator and tracer in three ways: looking them up on each call,
 * fetching both at construction, or fetching the allocator on first use and keeping it. The Find
 * methods return null on failure, while the Get methods that look a service up throw RuntimeError.
 * Kept pointers are raw and hold one reference, which the destructor releases.
 */
#include "omu/rtl/service_strategy.h"

#include "find_service.h"
#include "omu/rtl/exception.h"

namespace omu {
namespace {

// The exception source of the getters' failures.
constexpr const char* kSource = "objbase";
constexpr int32 kAllocatorLine = 130;
constexpr int32 kTracerLine = 138;

}  // namespace

DirectServiceStrategy::DirectServiceStrategy(IServiceLocator* locator) noexcept
    : m_locator(locator) {
  if (m_locator) m_locator->AddRef();
}

DirectServiceStrategy::~DirectServiceStrategy() {
  if (m_locator) m_locator->Release();
}

objptr_t<IAllocator> DirectServiceStrategy::FindAllocator() const noexcept {
  return detail::FindService<IAllocator>(m_locator);
}

objptr_t<ITracer> DirectServiceStrategy::FindTracer() const noexcept {
  return detail::FindService<ITracer>(m_locator);
}

objptr_t<IAllocator> DirectServiceStrategy::GetAllocator() const {
  objptr_t<IAllocator> allocator = FindAllocator();
  if (!allocator) {
    throw RuntimeError(kSource, kAllocatorLine, u"GetAllocator error: can't get interface");
  }
  return allocator;
}

objptr_t<ITracer> DirectServiceStrategy::GetTracer() const {
  objptr_t<ITracer> tracer = FindTracer();
  if (!tracer) throw RuntimeError(kSource, kTracerLine, u"GetTracer error: can't get interface");
  return tracer;
}

StoreServiceStrategy::StoreServiceStrategy(IServiceLocator* locator)
    : DirectServiceStrategy(locator) {
  m_allocator = DirectServiceStrategy::GetAllocator().Detach();
  try {
    m_tracer = DirectServiceStrategy::GetTracer().Detach();
  } catch (...) {
    // This class's destructor does not run when its constructor throws, so the allocator must be
    // given back here.
    m_allocator->Release();
    throw;
  }
}

StoreServiceStrategy::~StoreServiceStrategy() {
  // No null tests are needed, since a constructor that finished has set both pointers.
  m_tracer->Release();
  m_allocator->Release();
}

IAllocator* CacheServiceStrategy::GetAllocator() const {
  IAllocator* kept = m_allocator.load();
  if (kept) return kept;
  IAllocator* fetched = DirectServiceStrategy::GetAllocator().Detach();
  // Stores the pointer only if the slot is still null; otherwise kept receives the pointer found
  // there.
  if (m_allocator.compare_exchange_strong(kept, fetched)) return fetched;
  // Another thread kept its own first: give this reference back.
  fetched->Release();
  return kept;
}

CacheServiceStrategy::~CacheServiceStrategy() {
  if (IAllocator* kept = m_allocator.load()) kept->Release();
}

}  // namespace omu
