# The V4L2 streaming thread's cost per frame and the age of shown frames, against vivid
# (scripts/bench runs it inside the vivid VM).
tavrel_add_bench(bench_stream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream/stream_bench.cpp
  LIBS tavrel_cameras_v4l2_core tavrel_cameras_device_info tavrel_cameras_statistics)
tavrel_add_bench(bench_stream_record
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream/record_bench.cpp
  LIBS tavrel_cameras_v4l2_core tavrel_cameras_statistics)
