# One full grab through CCaptureWnd and the capture-window service, beside a memcpy of one frame.
tavrel_add_bench(bench_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture/capture_bench.cpp LIBS tavrel_capture tavrel_cameras_pattern)
