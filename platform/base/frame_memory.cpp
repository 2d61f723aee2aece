// Frame memory: mapped blocks with a huge-page hint, heap blocks below the size that gains.
#include "platform/base/frame_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace platform::base {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::align_val_t kHeapAlignment{64};

BYTE* MapZeroed(std::size_t bytes) noexcept {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Only the whole huge pages inside the block: one reaching past either end would be memory
  // the block does not use. A kernel without huge pages refuses the hint; the mapping still works.
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  return static_cast<BYTE*>(p);
}

// A memory file of `bytes` bytes mapped shared, on huge pages when `huge` (a hugetlb file, whose
// size is rounded up to whole huge pages). Answers the mapping and sets `fd`, or null.
BYTE* MapSharedFile(std::size_t bytes, bool huge, int& fd) noexcept {
  const std::size_t length = huge ? (bytes + kHugePage - 1) & ~(kHugePage - 1) : bytes;
  fd = ::memfd_create("tavreltest-picture", MFD_CLOEXEC | (huge ? MFD_HUGETLB : 0u));
  if (fd < 0) return nullptr;
  void* p = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(length)) == 0) {
    // A hugetlb file reserves its pages here: without a pool the mapping is refused, not faulted.
    // The pages come on first touch, not with the mapping: not every shared block is written
    // whole (at 1920 x 1080 x 32 one of the two stays untouched, 8 MB that populating would make
    // resident), although one fault per 4 KiB page costs about 9 ms for a whole picture against
    // 6 ms made at once.
    p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (p == MAP_FAILED) {
    ::close(fd);
    fd = -1;
    return nullptr;
  }
  if (!huge) ::madvise(p, length, MADV_HUGEPAGE);  // shmem huge pages where they are "advise"
  return static_cast<BYTE*>(p);
}

}  // namespace

FrameMemory FrameMemory::TryAllocateShared(std::size_t bytes) noexcept {
  FrameMemory block;
  if (bytes == 0) return block;
  int fd = -1;
  BYTE* data = bytes >= kMappedBytes ? MapSharedFile(bytes, true, fd) : nullptr;
  std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  if (!data) {
    data = MapSharedFile(bytes, false, fd);
    length = bytes;
  }
  if (!data) return block;
  block.m_data = data;  // a new memory file reads as zero
  block.m_size = length;
  block.m_mapped = true;
  block.m_fd = fd;
  return block;
}

FrameMemory::FrameMemory(std::size_t bytes) : FrameMemory(TryAllocate(bytes)) {
  if (bytes > 0 && empty()) throw std::bad_alloc();
}

FrameMemory FrameMemory::TryAllocate(std::size_t bytes) noexcept {
  FrameMemory block;
  if (bytes == 0) return block;
  if (kMapsLargeBlocks && bytes >= kMappedBytes) {
    block.m_data = MapZeroed(bytes);  // fresh anonymous pages read as zero
    block.m_mapped = block.m_data != nullptr;
  } else {
    block.m_data = static_cast<BYTE*>(::operator new[](bytes, kHeapAlignment, std::nothrow));
    if (block.m_data) std::memset(block.m_data, 0, bytes);
  }
  if (block.m_data) block.m_size = bytes;
  return block;
}

FrameMemory::~FrameMemory() { Release(); }

FrameMemory::FrameMemory(FrameMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, false)),
      m_fd(std::exchange(other.m_fd, -1)) {}

FrameMemory& FrameMemory::operator=(FrameMemory&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mapped = std::exchange(other.m_mapped, false);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

void FrameMemory::Release() noexcept {
  if (!m_data) return;
  if (m_mapped) {
    ::munmap(m_data, m_size);
  } else {
    ::operator delete[](m_data, kHeapAlignment);
  }
  if (m_fd >= 0) ::close(m_fd);
  m_data = nullptr;
  m_size = 0;
  m_mapped = false;
  m_fd = -1;
}

}  // namespace platform::base
