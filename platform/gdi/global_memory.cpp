// Global memory blocks: a registry of live blocks behind never-reused handles.
#include "platform/gdi/global_memory.h"

#include "platform/base/diagnostics.h"
#include "platform/base/frame_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

constexpr SIZE_T kGranularity = 16;
// Besides the flags that matter here, the legacy hints (no-compact 0x10, no-discard 0x20,
// discardable 0x100, not-banked or lower 0x1000, notify 0x4000) are accepted and ignored.
constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE | 0x0010 | 0x0020 | 0x0100 | 0x1000 | 0x4000;

// Blocks are frame memory: 64-byte aligned (a cache line), so the rows of a packed frame in a
// block always sit at the same place relative to cache lines, and mapped on huge pages when they
// are frame-sized.
using BlockData = platform::base::FrameMemory;

struct Block {
  BlockData data;
  SIZE_T capacity = 0;
  bool movable = false;
  unsigned locks = 0;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, Block> blocks;           // by handle value
  std::unordered_map<const void*, std::uintptr_t> byPointer;  // data pointer -> handle value
  std::uintptr_t nextId = 1;
};

// Never destroyed, so that blocks may still be freed by objects with static lifetime while the
// program exits; it stays reachable, so leak checkers ignore it.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// Movable handles are (id << 4) | 8: never a heap address (those are 16-byte aligned), so they
// can not collide with fixed blocks, whose handle is their data pointer.
std::uintptr_t NewMovableHandle(Registry& r) { return (r.nextId++ << 4) | 8; }

Block* Find(Registry& r, HGLOBAL handle) {
  auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == r.blocks.end() ? nullptr : &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~kKnownFlags) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", flags);
    platform::base::Report(std::string("GlobalAlloc: unsupported flags ") + hex);
    return nullptr;
  }
  if (bytes > std::numeric_limits<SIZE_T>::max() / 2) return nullptr;
  Block block;
  block.capacity = (bytes + kGranularity - 1) / kGranularity * kGranularity;
  block.movable = (flags & GMEM_MOVEABLE) != 0;
  if (block.capacity > 0) {
    // Zeroed, the caller's bytes too: mapped blocks come zeroed from the kernel, and a small one
    // costs little to clear.
    block.data = BlockData::TryAllocate(block.capacity);
    if (block.data.empty()) return nullptr;
  } else if (!block.movable) {
    return nullptr;  // a fixed block is its memory, so it needs some
  }
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::uintptr_t handle = block.movable ? NewMovableHandle(r) : reinterpret_cast<std::uintptr_t>(block.data.data());
  if (!block.data.empty()) r.byPointer[block.data.data()] = handle;
  r.blocks.emplace(handle, std::move(block));
  return reinterpret_cast<HGLOBAL>(handle);
}

void* GlobalLock(HGLOBAL handle) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Block* block = Find(r, handle);
  if (!block || block->data.empty()) return nullptr;
  if (block->movable) ++block->locks;
  return block->data.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Block* block = Find(r, handle);
  if (!block || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  BlockData data;  // released outside the lock
  Registry& r = TheRegistry();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == r.blocks.end()) return handle;
    data = std::move(it->second.data);
    if (!data.empty()) r.byPointer.erase(data.data());
    r.blocks.erase(it);
  }
  return nullptr;
}

HGLOBAL GlobalHandle(const void* pointer) {
  if (!pointer) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.byPointer.find(pointer);
  return it == r.byPointer.end() ? nullptr : reinterpret_cast<HGLOBAL>(it->second);
}

SIZE_T GlobalSize(HGLOBAL handle) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Block* block = Find(r, handle);
  return block ? block->capacity : 0;
}

namespace platform::gdi {
SIZE_T GlobalBlockCountForTesting() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.blocks.size();
}
}  // namespace platform::gdi
