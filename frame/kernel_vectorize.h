// Marks the inner loops of the image kernels for the loop vectoriser. The optimised build uses
// -O2, where GCC only vectorises loops whose trip count it knows; frame widths are not known, so
// the few row loops that carry the per-pixel work ask for the full vectoriser explicitly.
// Clang vectorises such loops at -O2 already.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define TAVREL_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define TAVREL_VECTORIZE
#endif
