// Global memory blocks: movable blocks behind handles, in the shape of the classic Win32 kernel
// calls the program is written against.
//
// A movable block (GMEM_MOVEABLE) is reached through its handle: GlobalLock gives a pointer and
// counts the lock, GlobalUnlock counts it down. The block never actually moves, so a pointer
// stays good until the block is freed, but callers must keep to lock/unlock as the shape demands.
// A fixed block (GMEM_FIXED) is its own handle: the handle is the data pointer.
//
// The sizes reported by GlobalSize are rounded up to a multiple of 16 bytes, as an allocator
// does; the bytes beyond the requested size read as zero.
//
// Handles of movable blocks are never reused, and every call checks its handle against the
// registry of live blocks: a null, freed or made-up handle gives a null / 0 / FALSE result and
// never a crash. The calls may be made from any thread.
#pragma once

#include "platform/base/win_types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_SHARE = GMEM_DDESHARE;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of at least `bytes` bytes; null when it can not be had (or `flags` holds bits
// this layer does not know; the old allocation hints are accepted and ignored). A block of 0 bytes is valid but can not
// be locked.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's memory, counting one more lock; null for a bad handle or a 0-byte block.
void* GlobalLock(HGLOBAL block);
// Counts one lock down. TRUE while the block stays locked, FALSE when the count reaches 0 or
// the block was not locked (or the handle is bad).
BOOL GlobalUnlock(HGLOBAL block);
// Frees the block, locked or not. Null on success; the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block);
// The handle of the block whose memory starts at `pointer` (as GlobalLock returned it); null
// when no live block starts there.
HGLOBAL GlobalHandle(const void* pointer);
// The block's size rounded up to the allocator's granularity; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL block);

namespace platform::gdi {
// Live blocks, for tests that check nothing is left behind.
SIZE_T GlobalBlockCountForTesting();
}  // namespace platform::gdi
