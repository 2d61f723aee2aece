// The system calls the V4L2 code makes on a device node, behind one interface.
//
// Device and MmapStream make every open, close, ioctl and mapping through a DeviceIo, so that
// the driver and its streaming thread run as well against a device a test makes in memory
// (tests/cameras/v4l2/fake_v4l2_device.h) as against the kernel's. The descriptor must be one
// poll(2) understands: readable when a buffer is ready to dequeue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cameras::v4l2 {

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  // Opens the node for streaming without blocking; -1 with errno set on failure.
  virtual int Open(const std::string& path) = 0;
  virtual void Close(int fd) = 0;
  // An ioctl, retried when a signal interrupts it; -1 with errno set on failure.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // Maps `length` bytes of buffer memory at `offset`, shared, for reading and writing;
  // MAP_FAILED with errno set on failure.
  virtual void* Map(int fd, std::size_t length, std::int64_t offset) = 0;
  virtual void Unmap(void* address, std::size_t length) = 0;
};

// The kernel's devices.
DeviceIo& SystemDeviceIo();

}  // namespace cameras::v4l2
