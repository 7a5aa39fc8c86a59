// A re-entrant process-local lock and its scope guard, for the objects that
// guard their state with a critical section instead of the reader/writer lock.
// CriticalSection owns a CRITICAL_SECTION (initialised on construction,
// deleted on destruction); CriticalSectionGuard enters on construction and
// leaves on destruction, over either form.
#pragma once

#include "win32/critical_section.h"

namespace omu {
namespace sync {

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&cs_); }
  ~CriticalSection() { DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&cs_); }
  bool TryEnter() { return TryEnterCriticalSection(&cs_) != FALSE; }
  void Leave() { LeaveCriticalSection(&cs_); }
  CRITICAL_SECTION* Native() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CRITICAL_SECTION& cs) : cs_(&cs) { EnterCriticalSection(cs_); }
  explicit CriticalSectionGuard(CriticalSection& cs) : CriticalSectionGuard(*cs.Native()) {}
  ~CriticalSectionGuard() { LeaveCriticalSection(cs_); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION* const cs_;
};

}  // namespace sync
}  // namespace omu
