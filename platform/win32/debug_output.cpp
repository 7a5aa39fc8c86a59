/*
 * Passes debug text to an installed hook, or writes it to standard error when no hook is set.
 */
#include "win32/debug_output.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "win32/write_all.h"

namespace {

struct HookSlot {
  std::mutex mutex;
  DebugOutputHook hook = nullptr;
  void* context = nullptr;
};

// Never destroyed: threads may output while the process exits.
HookSlot& Slot() {
  static HookSlot* slot = new HookSlot;
  return *slot;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (!text) return;
  HookSlot& slot = Slot();
  // The lock stays held while the hook runs, so a hook that calls back into either function here
  // would block on its own mutex.
  std::lock_guard<std::mutex> guard(slot.mutex);
  if (slot.hook) {
    slot.hook(text, slot.context);
    return;
  }
  zulplatform::WriteAll(STDERR_FILENO, text, std::strlen(text));
}

void SetDebugOutputHook(DebugOutputHook hook, void* context) {
  HookSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.mutex);
  slot.hook = hook;
  slot.context = context;
}
