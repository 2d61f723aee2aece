// Telling ThreadSanitizer of an order GStreamer makes between two threads.
//
// GStreamer and GLib are not instrumented, and the ThreadSanitizer run ignores what they do
// (tests/cameras/gstreamer/tsan.supp), their locks included. So the order they make between
// threads is unseen: the setting-up a thread did before it started a pipeline is ordered before
// the streaming threads' callbacks, and a pipeline set to NULL has stopped its streaming
// threads, but without word of it ThreadSanitizer takes such accesses for races. Handing()
// where the order starts and Handed() where it ends say it, on the same address; each place that
// needs it says why. The driver's own shared state is still guarded by its own mutex and
// atomics, which ThreadSanitizer sees: these mark only what GStreamer orders. Outside a
// ThreadSanitizer build they do nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TAVREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVREL_TSAN 1
#endif
#endif

#ifdef TAVREL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace cameras::gstreamer {

// What this thread did so far is ordered before what follows a Handed() on `edge`.
inline void Handing([[maybe_unused]] const void* edge) {
#ifdef TAVREL_TSAN
  __tsan_release(const_cast<void*>(edge));
#endif
}

// What came before every Handing() on `edge` so far is ordered before what this thread does next.
inline void Handed([[maybe_unused]] const void* edge) {
#ifdef TAVREL_TSAN
  __tsan_acquire(const_cast<void*>(edge));
#endif
}

}  // namespace cameras::gstreamer
