# The picture on the per-frame path: SetFromFrame beside libyuv and memcpy, ToPackedFrame beside memcpy,
# a shown frame's copies on frame memory beside the heap.
tavrel_add_bench(bench_frame_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_image/frame_image_bench.cpp
  LIBS tavrel_frame tavrel_platform_gdi tavrel_platform_base libyuv::libyuv)
