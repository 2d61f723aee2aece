/*
 * Decides whether the image kernels take their AVX2 path, combining a processor check made once
 * and cached with a switch for tests.
 */
#include "frame/kernel_cpu.h"

namespace frame {

namespace {

bool g_avx2Allowed = true;

bool CpuHasAvx2() {
#if TAVREL_KERNEL_X86
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace

bool KernelUsesAvx2() { return g_avx2Allowed && CpuHasAvx2(); }
void SetKernelAvx2AllowedForTesting(bool allowed) { g_avx2Allowed = allowed; }

}  // namespace frame
