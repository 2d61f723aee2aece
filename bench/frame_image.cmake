# The picture on the per-frame path: SetFromFrame beside libyuv and memcpy, ToPackedFrame beside memcpy.
tavrel_add_bench(bench_frame_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_image/frame_image_bench.cpp
  LIBS tavrel_frame tavrel_platform_gdi libyuv::libyuv)
