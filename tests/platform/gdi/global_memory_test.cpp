/*
 * Follows blocks of global memory from allocation through locking to release, and checks what each
 * call answers for handles that are dead or were never valid. A movable block has a handle apart
 * from its memory: GlobalLock leads from handle to pointer and GlobalHandle back, while for a
 * fixed block the two are the same. The number of live blocks is shared by the process, so tests
 * that watch it compare readings from before and after.
 */
#include "platform/gdi/global_memory.h"

#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <thread>
#include <vector>

namespace {

struct FlagCase {
  const char* name;
  UINT flags;
};

class MovableBlock : public testing::TestWithParam<FlagCase> {};

TEST_P(MovableBlock, LockCountsHandleFromPointerAndFree) {
  const SIZE_T before = platform::gdi::GlobalBlockCountForTesting();
  HGLOBAL block = GlobalAlloc(GetParam().flags, 100);
  ASSERT_NE(block, nullptr);
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalLock(block), p) << "a second lock answers the same memory";
  EXPECT_EQ(GlobalHandle(p), block);
  EXPECT_EQ(GlobalHandle(p + 1), nullptr) << "only the start of a block identifies it";
  std::memset(p, 0xAB, 100);
  // Two locks are open here, so the count goes 2, 1, 0. GlobalUnlock answers whether the block is
  // still locked, so FALSE on the second call is the normal end and not an error.
  EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
  EXPECT_FALSE(GlobalUnlock(block)) << "the count reached 0";
  EXPECT_FALSE(GlobalUnlock(block)) << "not locked any more";
  // Byte 99 is the last one requested. This lock is left open on purpose, so that the GlobalFree
  // below meets a locked block.
  EXPECT_EQ(static_cast<BYTE*>(GlobalLock(block))[99], 0xAB) << "contents survive unlocking";
  EXPECT_EQ(GlobalFree(block), nullptr) << "a locked block is freed too";
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), before);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  // After the free, p serves merely as a value to look up; it must not be read through any more.
  EXPECT_EQ(GlobalHandle(p), nullptr);
  // GlobalFree answers null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), block) << "a second free fails";
}

INSTANTIATE_TEST_SUITE_P(Flags, MovableBlock,
                         testing::Values(FlagCase{"Moveable", GMEM_MOVEABLE},
                                         FlagCase{"MoveableShareable", GMEM_MOVEABLE | GMEM_DDESHARE},
                                         FlagCase{"ZeroInit", GHND}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GlobalMemory, SizeIsRoundedUpAndTheRoundingReadsZero) {
  // The sizes lie on both sides of a multiple of 16: 15 becomes 16, 16 stays, 17 becomes 32, and
  // 57641 becomes 57648 with 7 extra bytes. The upper bound rules out a needless further 16.
  for (SIZE_T requested : {SIZE_T{1}, SIZE_T{15}, SIZE_T{16}, SIZE_T{17}, SIZE_T{57641}}) {
    SCOPED_TRACE(requested);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, requested);
    ASSERT_NE(block, nullptr);
    const SIZE_T size = GlobalSize(block);
    EXPECT_GE(size, requested);
    EXPECT_LT(size, requested + 16);
    EXPECT_EQ(size % 16, 0u);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
    for (SIZE_T i = requested; i < size; ++i) EXPECT_EQ(p[i], 0) << i;
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

TEST(GlobalMemory, ZeroInitClearsTheWholeBlock) {
  HGLOBAL block = GlobalAlloc(GHND, 4096);
  ASSERT_NE(block, nullptr);
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
  std::vector<BYTE> zeros(4096, 0);
  EXPECT_EQ(std::memcmp(p, zeros.data(), zeros.size()), 0);
  GlobalFree(block);
}

TEST(GlobalMemory, FixedBlockIsItsOwnPointer) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), static_cast<void*>(block));
  EXPECT_EQ(GlobalHandle(block), block);
  EXPECT_GE(GlobalSize(block), 32u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, BadHandlesFailWithoutCrashing) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalFree(freed);
  int local = 0;
  // One handle was valid once, one is an invented number and one is the address of a live
  // variable. Each must be recognised by lookup, without reading memory at that address.
  const HGLOBAL cases[] = {freed, reinterpret_cast<HGLOBAL>(std::uintptr_t{0x1234568}),
                           reinterpret_cast<HGLOBAL>(&local)};
  for (HGLOBAL bad : cases) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFree(bad), bad);
  }
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_FALSE(GlobalUnlock(nullptr));
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  // For null the usual reading of the result does not help, as success and returning the handle
  // look the same.
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  EXPECT_EQ(GlobalHandle(&local), nullptr);
  EXPECT_EQ(GlobalAlloc(0x8000, 8), nullptr) << "unknown flags are refused";
}

TEST(GlobalMemory, HandlesAreNotReused) {
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 64);
  GlobalFree(first);
  // Asking for the same size right after a free is when an ordinary allocator tends to hand out
  // the same address again, which would bring the old handle back to life.
  HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 64);
  EXPECT_NE(first, second);
  EXPECT_EQ(GlobalLock(first), nullptr) << "the old handle stays dead";
  EXPECT_NE(GlobalLock(second), nullptr);
  GlobalFree(second);
}

TEST(GlobalMemory, BlocksMayBeUsedFromSeveralThreads) {
  const SIZE_T before = platform::gdi::GlobalBlockCountForTesting();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
        auto* p = static_cast<BYTE*>(GlobalLock(block));
        if (p) p[0] = 1;
        GlobalUnlock(block);
        GlobalFree(block);
      }
    });
  }
  // All threads are joined before the count is read. After 4 * 500 allocations and frees, an
  // unprotected counter or table would be likely to end on a different number.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), before);
}

}  // namespace
