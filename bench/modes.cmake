# The edge-detector and motion-detector modes on a 1920 x 1080 frame: their image work beside a
# plain copy of the same frame, and whole document ticks beside Viewer mode.
tavrel_add_bench(bench_modes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modes/modes_bench.cpp
  LIBS tavrel_frame tavrel_platform_framework tavrel_platform_gdi)
