/*
 * Provides VirtualAlloc and VirtualFree for whole regions over private anonymous mappings, with
 * reserve and commit treated alike. Each mapping enters a table with its rounded length, which
 * VirtualFree looks up to unmap it. The table has a mutex; the byte count and the injected
 * failures are separate atomics.
 */
#include "win32/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "win32/last_error.h"

namespace {

// munmap needs the length, which VirtualFree does not get: every live region
// is remembered here. Leaked on purpose: threads may free regions at exit.
struct RegionTable {
  std::mutex mutex;
  std::unordered_map<void*, SIZE_T> sizes;
};

RegionTable& Regions() {
  static RegionTable* table = new RegionTable;
  return *table;
}

std::atomic<SIZE_T> g_bytesInUse{0};
std::atomic<int> g_failNext{0};

bool TakeInjectedFailure() {
  int left = g_failNext.load();
  while (left > 0) {
    // On failure the exchange reloads left, so the loop rechecks the current count. With 2
    // failures set and three threads allocating at once, exactly two fail.
    if (g_failNext.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

int ProtectionFlags(DWORD protect, bool* known) {
  *known = true;
  switch (protect) {
    case PAGE_NOACCESS:
      return PROT_NONE;
    case PAGE_READONLY:
      return PROT_READ;
    case PAGE_READWRITE:
      return PROT_READ | PROT_WRITE;
    default:
      *known = false;
      return PROT_NONE;
  }
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  bool knownProtection = false;
  const int prot = ProtectionFlags(protect, &knownProtection);
  const DWORD kinds = MEM_COMMIT | MEM_RESERVE;
  if (address || size == 0 || !knownProtection || (allocationType & kinds) == 0 ||
      (allocationType & ~kinds) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // After the argument checks, so an invalid call does not use up an injected failure.
  if (TakeInjectedFailure()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  // Keeps the rounding below from wrapping around to a tiny length.
  if (size > static_cast<SIZE_T>(-1) - page) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With 4096-byte pages, 5000 becomes 8192.
  const SIZE_T length = (size + page - 1) / page * page;
  void* region = mmap(nullptr, length, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    zulplatform::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  RegionTable& table = Regions();
  try {
    std::lock_guard<std::mutex> lock(table.mutex);
    table.sizes.emplace(region, length);
  } catch (...) {
    // A region missing from the table could never be freed, so it is unmapped again when the
    // insert throws.
    munmap(region, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  g_bytesInUse.fetch_add(length);
  return region;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  if (!address || size != 0 || freeType != MEM_RELEASE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE_T length = 0;
  {
    RegionTable& table = Regions();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.sizes.find(address);
    // Only the exact start address matches; an address inside a region, or one already freed,
    // fails here.
    if (found == table.sizes.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = found->second;
    // Erased before munmap: once unmapped, the address may go to another thread's VirtualAlloc,
    // whose emplace would not replace an old entry.
    table.sizes.erase(found);
  }
  munmap(address, length);
  g_bytesInUse.fetch_sub(length);
  return TRUE;
}

namespace zulplatform {

SIZE_T VirtualMemoryInUse() { return g_bytesInUse.load(); }

// Replaces any count still pending; zero or less cancels it.
void FailNextVirtualAllocs(int count) { g_failNext.store(count > 0 ? count : 0); }

}  // namespace zulplatform
