# The edge-detector and motion-detector modes' image work on a 1920 x 1080 frame, beside a plain
# copy of the same frame.
tavrel_add_bench(bench_modes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modes/modes_bench.cpp
          ${PROJECT_SOURCE_DIR}/frame/edge_detector.cpp
          ${PROJECT_SOURCE_DIR}/frame/motion_detector.cpp
          ${PROJECT_SOURCE_DIR}/frame/kernel_cpu.cpp
  LIBS tavrel_platform_base)
