// Frame memory: zeroed blocks of the asked size, and the huge-page hint on exactly the whole
// huge pages inside a mapped block, read back from the kernel's own account (/proc/self/smaps).
#include "platform/base/frame_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::base::FrameMemory;

// Under AddressSanitizer every block comes from the heap, so that overflows are caught.
constexpr bool kMapsLargeBlocks = FrameMemory::kMapsLargeBlocks;

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// One mapping of this process, as /proc/self/smaps lists it.
struct Area {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool hugeHint = false;  // "hg" among its VmFlags: madvise(MADV_HUGEPAGE) was asked for it
};

std::vector<Area> Areas() {
  std::vector<Area> areas;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      Area a;
      a.start = std::stoull(line.substr(0, dash), nullptr, 16);
      a.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
      areas.push_back(a);
    } else if (line.rfind("VmFlags:", 0) == 0 && !areas.empty()) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) areas.back().hugeHint = areas.back().hugeHint || flag == "hg";
    }
  }
  return areas;
}

// Whether every byte of [from, to) lies in mappings that have (or all lack) the hint.
bool AllHinted(const std::vector<Area>& areas, std::uintptr_t from, std::uintptr_t to, bool hinted) {
  std::uintptr_t at = from;
  while (at < to) {
    const Area* found = nullptr;
    for (const Area& a : areas)
      if (a.start <= at && at < a.end) found = &a;
    if (found == nullptr || found->hugeHint != hinted) return false;
    at = found->end;
  }
  return true;
}

TEST(FrameMemory, BlocksAreZeroedAlignedAndOfTheAskedSize) {
  const std::size_t sizes[] = {1,
                               4095,
                               FrameMemory::kMappedBytes - 1,
                               FrameMemory::kMappedBytes,
                               640 * 480 * 4 + 40,
                               1920 * 1080 * 3,
                               1920 * 1080 * 4 + 40 + 64};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    FrameMemory block(size);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.size(), size);
    EXPECT_FALSE(block.empty());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 64, 0u);
    EXPECT_EQ(block.MappedForTesting(), kMapsLargeBlocks && size >= FrameMemory::kMappedBytes);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < size; ++i) nonZero += block.data()[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    block.data()[0] = 1;
    block.data()[size - 1] = 2;  // the last byte is the block's
    EXPECT_EQ(block.data()[size - 1], 2);
  }
  const FrameMemory none(0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
}

TEST(FrameMemory, OnlyTheWholeHugePagesInsideAMappedBlockAreHinted) {
  if (!kMapsLargeBlocks) GTEST_SKIP() << "every block comes from the heap under AddressSanitizer";
  // Sizes whose ends fall inside a huge page, on one, and a block too small to hold one whole.
  const std::size_t sizes[] = {1920 * 1080 * 4 + 40 + 64, 1920 * 1080 * 3, 8 * kHugePage, kHugePage + 4096};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    FrameMemory block(size);
    ASSERT_TRUE(block.MappedForTesting());
    const auto start = reinterpret_cast<std::uintptr_t>(block.data());
    const std::uintptr_t end = (start + size + 4095) & ~std::uintptr_t{4095};
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    const std::vector<Area> areas = Areas();
    if (last > first) {
      EXPECT_TRUE(AllHinted(areas, first, last, true)) << "the whole huge pages inside are hinted";
      EXPECT_TRUE(AllHinted(areas, start, first, false)) << "nothing before the first whole huge page";
      EXPECT_TRUE(AllHinted(areas, last, end, false)) << "nothing after the last whole huge page";
    } else {
      EXPECT_TRUE(AllHinted(areas, start, end, false)) << "no huge page fits, so nothing is hinted";
    }
  }
}

TEST(FrameMemory, MovingHandsTheBlockOverAndLeavesNothingBehind) {
  FrameMemory a(FrameMemory::kMappedBytes + 100);
  BYTE* const bytes = a.data();
  bytes[7] = 42;
  FrameMemory b(std::move(a));
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), bytes);
  EXPECT_EQ(b.data()[7], 42);
  FrameMemory c(16);
  c = std::move(b);  // c's own block is given back
  EXPECT_EQ(c.data(), bytes);
  EXPECT_EQ(c.size(), FrameMemory::kMappedBytes + 100);
  c = FrameMemory();
  EXPECT_TRUE(c.empty());
}

TEST(FrameMemory, AnImpossibleSizeIsRefused) {
  // AddressSanitizer's allocator ends the program on such a request instead of failing it.
  if (!kMapsLargeBlocks) GTEST_SKIP() << "AddressSanitizer aborts on an allocation past its limit";
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  EXPECT_TRUE(FrameMemory::TryAllocate(huge).empty());
  EXPECT_THROW(FrameMemory{huge}, std::bad_alloc);
}

TEST(FrameMemory, ASharedBlockIsAMemoryFileAnotherMappingSeesAsTheBlock) {
  // What the X server does with the descriptor: map the same file and read the block's bytes.
  for (const std::size_t size : {std::size_t{4096}, std::size_t{640 * 480 * 4 + 104}, FrameMemory::kMappedBytes + 40}) {
    SCOPED_TRACE(size);
    FrameMemory block = FrameMemory::TryAllocateShared(size);
    ASSERT_FALSE(block.empty());
    ASSERT_GE(block.size(), size);
    ASSERT_GE(block.SharedFd(), 0);
    struct stat file {};
    ASSERT_EQ(::fstat(block.SharedFd(), &file), 0);
    EXPECT_EQ(static_cast<std::size_t>(file.st_size), block.size());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 4096, 0u);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < size; ++i) nonZero += block.data()[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    block.data()[0] = 0x5A;
    block.data()[size - 1] = 0xA5;
    void* other = ::mmap(nullptr, block.size(), PROT_READ, MAP_SHARED, block.SharedFd(), 0);
    ASSERT_NE(other, MAP_FAILED);
    EXPECT_EQ(static_cast<const BYTE*>(other)[0], 0x5A);
    EXPECT_EQ(static_cast<const BYTE*>(other)[size - 1], 0xA5);
    ::munmap(other, block.size());
    // Moving hands the file over; the block that ends closes it.
    const int fd = block.SharedFd();
    FrameMemory moved(std::move(block));
    EXPECT_EQ(block.SharedFd(), -1);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(moved.SharedFd(), fd);
    moved = FrameMemory();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  }
  // Other blocks have no file.
  EXPECT_EQ(FrameMemory(FrameMemory::kMappedBytes).SharedFd(), -1);
  EXPECT_TRUE(FrameMemory::TryAllocateShared(0).empty());
}

TEST(FrameMemory, ASharedBlockTakesMemoryOnlyWhereItIsWritten) {
  // Not every shared block is written whole (one of the program's two at 1920 x 1080 x 32 stays
  // untouched): its pages come with the first write to each, not with the mapping. The kernel
  // says which pages are in memory.
  const std::size_t size = 1920 * 1080 * 4;
  FrameMemory block = FrameMemory::TryAllocateShared(size);
  ASSERT_FALSE(block.empty());
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((block.size() + page - 1) / page);
  const auto count = [&] {
    EXPECT_EQ(::mincore(block.data(), block.size(), resident.data()), 0);
    std::size_t in = 0;
    for (const unsigned char r : resident) in += r & 1u;
    return in;
  };
  EXPECT_EQ(count(), 0u);
  block.data()[0] = 1;
  block.data()[size - 1] = 1;
  EXPECT_EQ(count(), 2u);
}

}  // namespace
