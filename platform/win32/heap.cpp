// Heaps over malloc. Every block carries a header naming its heap; private heaps
// link their blocks in a list (under the heap's mutex) so that HeapDestroy can
// free whatever is left. The process heap keeps no list and takes no lock.
#include "win32/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace {

struct Heap;

// The 16-byte alignment rounds the header's size to a multiple of 16, so the payload behind it is
// as well aligned as the malloc result. With 8-byte pointers and sizes the header takes 32 bytes.
struct alignas(16) BlockHeader {
  Heap* heap;
  std::size_t size;
  BlockHeader* prev;
  BlockHeader* next;
};

struct Heap {
  static constexpr std::uint32_t kLiveMagic = 0x5048455aU;

  explicit Heap(bool tracksBlocks) : tracks_blocks(tracksBlocks) {
    // An empty list is the sentinel linked to itself, so Link and Unlink need no null checks.
    blocks.prev = blocks.next = &blocks;
  }

  void Link(BlockHeader* b) {
    b->next = blocks.next;
    b->prev = &blocks;
    blocks.next->prev = b;
    blocks.next = b;
  }
  // Touches just the neighbours; b's own links stay stale until Link sets them again. Callers hold
  // the heap's mutex.
  static void Unlink(BlockHeader* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }

  std::uint32_t magic = kLiveMagic;
  const bool tracks_blocks;
  std::mutex mutex;
  BlockHeader blocks{};  // sentinel of the block list of a private heap
};

Heap* ProcessHeap() {
  static Heap* heap = new Heap(false);  // lives for the process, used at exit
  return heap;
}

Heap* HeapFromHandle(HANDLE handle) {
  auto* heap = static_cast<Heap*>(handle);
  if (!heap || handle == INVALID_HANDLE_VALUE || heap->magic != Heap::kLiveMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap;
}

BlockHeader* HeaderOf(LPCVOID block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

void* Payload(BlockHeader* b) { return b + 1; }

// The block's header when it belongs to heap; otherwise null with
// ERROR_INVALID_PARAMETER.
BlockHeader* OwnedHeader(Heap* heap, LPCVOID block) {
  if (!block) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The header is read from the memory just before the block, so the pointer must be one that
  // HeapAlloc or HeapReAlloc returned.
  BlockHeader* b = HeaderOf(block);
  if (b->heap != heap) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return b;
}

bool TotalSize(SIZE_T bytes, std::size_t* total) {
  // Guards the addition against wrapping: with a 32-byte header, SIZE_MAX bytes would otherwise
  // total 31.
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return false;
  *total = sizeof(BlockHeader) + bytes;
  return true;
}

}  // namespace

HANDLE GetProcessHeap() { return ProcessHeap(); }

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
  Heap* heap = new (std::nothrow) Heap(true);
  if (!heap) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return heap;
}

BOOL HeapDestroy(HANDLE handle) {
  Heap* heap = HeapFromHandle(handle);
  if (!heap) return FALSE;
  if (!heap->tracks_blocks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The walk takes no lock, so no other thread may still be using the heap. next is read before
  // free releases the node that holds it.
  for (BlockHeader* b = heap->blocks.next; b != &heap->blocks;) {
    BlockHeader* next = b->next;
    std::free(b);
    b = next;
  }
  heap->magic = 0;
  delete heap;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  Heap* heap = HeapFromHandle(handle);
  if (!heap) return nullptr;
  std::size_t total = 0;
  void* raw = nullptr;
  // On overflow raw stays null and shares the out-of-memory path. A request for 0 bytes still
  // allocates the header and returns a non-null pointer.
  if (TotalSize(bytes, &total)) {
    raw = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, total) : std::malloc(total);
  }
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = static_cast<BlockHeader*>(raw);
  b->heap = heap;
  b->size = bytes;
  b->prev = b->next = nullptr;
  if (heap->tracks_blocks) {
    std::lock_guard<std::mutex> lock(heap->mutex);
    heap->Link(b);
  }
  return Payload(b);
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
  Heap* heap = HeapFromHandle(handle);
  if (!heap) return nullptr;
  BlockHeader* b = OwnedHeader(heap, block);
  if (!b) return nullptr;
  std::size_t oldSize = b->size;
  // In place, only the recorded size changes, and growth is refused even where an earlier shrink
  // left room: after going from 100 to 40 bytes, a request for 60 fails.
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (bytes > oldSize) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b->size = bytes;
    return block;
  }
  std::size_t total = 0;
  if (!TotalSize(bytes, &total)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(heap->mutex, std::defer_lock);
  if (heap->tracks_blocks) {
    lock.lock();
    // realloc may move the block, which would leave its neighbours pointing at freed memory, so it
    // leaves the list first. The lock is held until the block is linked again.
    Heap::Unlink(b);
  }
  auto* moved = static_cast<BlockHeader*>(std::realloc(b, total));
  if (!moved) {
    // A failed realloc leaves the old block intact, so it goes back in the list and stays valid
    // for the caller.
    if (heap->tracks_blocks) heap->Link(b);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  moved->size = bytes;
  if (heap->tracks_blocks) heap->Link(moved);
  if (lock.owns_lock()) lock.unlock();
  if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize) {
    // Only the added tail is cleared: growing from 10 to 16 bytes zeroes bytes 10 to 15.
    std::memset(static_cast<char*>(Payload(moved)) + oldSize, 0, bytes - oldSize);
  }
  return Payload(moved);
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
  Heap* heap = HeapFromHandle(handle);
  if (!heap) return FALSE;
  if (!block) return TRUE;
  BlockHeader* b = OwnedHeader(heap, block);
  if (!b) return FALSE;
  if (heap->tracks_blocks) {
    std::lock_guard<std::mutex> lock(heap->mutex);
    Heap::Unlink(b);
  }
  std::free(b);
  return TRUE;
}

SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID block) {
  Heap* heap = HeapFromHandle(handle);
  if (!heap) return static_cast<SIZE_T>(-1);
  BlockHeader* b = OwnedHeader(heap, block);
  return b ? b->size : static_cast<SIZE_T>(-1);
}
