// CPU support for the image kernels of the detector modes.
//
// On x86-64 the kernels have an AVX2 path, chosen at run time when the processor has it; every
// other case runs portable row loops that the compiler may vectorise. Both paths give identical
// results (the tests run each of them).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVREL_KERNEL_X86 1
#define TAVREL_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TAVREL_KERNEL_X86 0
#define TAVREL_TARGET_AVX2
#endif

// The optimised build uses -O2, where GCC only vectorises loops whose trip count it knows; the
// portable row loops ask for the full vectoriser. Clang vectorises them at -O2 already.
#if defined(__GNUC__) && !defined(__clang__)
#define TAVREL_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define TAVREL_VECTORIZE
#endif

namespace frame {

// True when the AVX2 kernels run: the processor has AVX2 and no test has turned them off.
bool KernelUsesAvx2();
// Tests: false forces the portable path, true returns to the processor's choice.
void SetKernelAvx2AllowedForTesting(bool allowed);

}  // namespace frame
