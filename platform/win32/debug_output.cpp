#include "win32/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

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

void WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, text, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (!text) return;
  HookSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.mutex);
  if (slot.hook) {
    slot.hook(text, slot.context);
    return;
  }
  WriteAll(STDERR_FILENO, text, std::strlen(text));
}

void SetDebugOutputHook(DebugOutputHook hook, void* context) {
  HookSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.mutex);
  slot.hook = hook;
  slot.context = context;
}
