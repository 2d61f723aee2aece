// Frame memory: zeroed blocks the size of whole pictures, on huge pages where the kernel has them.
//
// A 1920 x 1080 picture spans two thousand 4 KiB pages, and every pass over it (a copy, a
// conversion, a blit) walks them all; each miss in the processor's address cache costs a page
// walk, a two-level one on a virtual machine. Blocks of at least kMappedBytes are mapped on their
// own and the kernel is asked (madvise MADV_HUGEPAGE) to back the 2 MiB-aligned part inside them
// with huge pages. The pages at either end stay small, so a block never holds more memory than
// its size rounded up to 4 KiB; where the kernel gives no huge pages, it is an ordinary mapping.
// Smaller blocks come from the heap, 64-byte aligned. Under AddressSanitizer every block comes
// from the heap, so that reads and writes past its end are still caught.
//
// A shared block (TryAllocateShared) is a memory file (memfd) mapped shared, so that another
// process (the X server) can map the same pages from its descriptor: a picture in it is shown
// without being copied. It is on huge pages where the kernel gives them to memory files
// (a reserved hugetlb pool, or shmem transparent huge pages set to "advise" or "always"), and on
// 4 KiB pages otherwise.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>

namespace platform::base {

class FrameMemory {
 public:
  // Blocks from this size up are mapped on their own, except under AddressSanitizer.
  static constexpr std::size_t kMappedBytes = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kMapsLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr bool kMapsLargeBlocks = false;
#else
  static constexpr bool kMapsLargeBlocks = true;
#endif
#else
  static constexpr bool kMapsLargeBlocks = true;
#endif

  FrameMemory() = default;
  // `bytes` zeroed bytes; throws std::bad_alloc when there is no memory for them.
  explicit FrameMemory(std::size_t bytes);
  ~FrameMemory();
  FrameMemory(FrameMemory&& other) noexcept;
  FrameMemory& operator=(FrameMemory&& other) noexcept;
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;

  // `bytes` zeroed bytes, or an empty block when there is no memory for them.
  static FrameMemory TryAllocate(std::size_t bytes) noexcept;
  // `bytes` zeroed bytes in a memory file of their own (size() may be larger: a file on huge pages
  // is whole huge pages), or an empty block when no memory file can be made.
  static FrameMemory TryAllocateShared(std::size_t bytes) noexcept;

  BYTE* data() noexcept { return m_data; }
  const BYTE* data() const noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }

  // Whether the block is a mapping of its own (and so may have huge pages), for tests.
  bool MappedForTesting() const noexcept { return m_mapped; }
  // The memory file behind a shared block (owned by the block), -1 for any other block.
  int SharedFd() const noexcept { return m_fd; }

 private:
  void Release() noexcept;

  BYTE* m_data = nullptr;
  std::size_t m_size = 0;
  bool m_mapped = false;  // mmap'd (munmap to free) rather than from the heap
  int m_fd = -1;          // a shared block's memory file
};

}  // namespace platform::base
