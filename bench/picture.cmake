# The picture figures of a shown 1920 x 1080 frame beside a plain copy of the frame.
tavrel_add_bench(bench_picture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture/picture_bench.cpp
  LIBS tavrel_cameras_statistics)
