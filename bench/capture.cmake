# One full grab through CCaptureWnd and the capture-window service, beside a memcpy of one frame.
tavrel_add_bench(bench_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture/capture_bench.cpp LIBS tavrel_capture tavrel_cameras_pattern)
# The share of wall time the user-interface thread spends blocked in grabs of the streaming
# pattern at 5, 10 and 30 frames per second.
tavrel_add_bench(bench_grab_block SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture/grab_block_bench.cpp LIBS tavrel_cameras_pattern)
