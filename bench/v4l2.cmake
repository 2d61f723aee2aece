# The V4L2 driver's frame conversion at 1920 x 1080 beside its peers in the same run:
# libyuv and libv4lconvert for YUYV, tjDecompress2 for MJPEG.
tavrel_add_bench(bench_v4l2_convert
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/v4l2/convert_bench.cpp
  LIBS tavrel_cameras_v4l2_core libyuv::libyuv PkgConfig::TURBOJPEG PkgConfig::V4LCONVERT)
