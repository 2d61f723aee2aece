// Frame memory: mapped blocks with a huge-page hint, heap blocks below the size that gains.
#include "platform/base/frame_memory.h"

#include <sys/mman.h>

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

}  // namespace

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
      m_mapped(std::exchange(other.m_mapped, false)) {}

FrameMemory& FrameMemory::operator=(FrameMemory&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mapped = std::exchange(other.m_mapped, false);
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
  m_data = nullptr;
  m_size = 0;
  m_mapped = false;
}

}  // namespace platform::base
