// A failed V4L2 call as values: which call failed and the errno it gave.
//
// Decisions (is the device gone, must the stream be restarted, is a refusal worth one more
// try) read these values, never the text of a message; the text is for people only.
#pragma once

#include <string>

namespace cameras::v4l2 {

// The calls the V4L2 code makes that can fail on a device.
enum class Call {
  kNone,
  kOpen,
  kQueryCapabilities,  // VIDIOC_QUERYCAP
  kGetFormat,          // VIDIOC_G_FMT
  kSetFormat,          // VIDIOC_S_FMT
  kTryFormat,          // VIDIOC_TRY_FMT
  kGetParameters,      // VIDIOC_G_PARM
  kSetParameters,      // VIDIOC_S_PARM
  kSetInput,           // VIDIOC_S_INPUT
  kGetControl,         // VIDIOC_G_CTRL
  kSetControl,         // VIDIOC_S_CTRL
  kRequestBuffers,     // VIDIOC_REQBUFS
  kQueryBuffer,        // VIDIOC_QUERYBUF
  kMap,                // mmap of a buffer
  kQueueBuffer,        // VIDIOC_QBUF
  kDequeueBuffer,      // VIDIOC_DQBUF
  kStreamOn,           // VIDIOC_STREAMON
  kPoll,               // waiting for a buffer
  kSetUp,              // not a system call: what the device answered cannot be used
};

// The name people know the call by ("VIDIOC_QBUF").
const char* CallName(Call call);

struct Failure {
  Call call = Call::kNone;
  int err = 0;  // errno of the call; 0 when it did not fail
  bool Failed() const { return call != Call::kNone; }
};

// The device is gone: unplugged or unbound (ENODEV, ENXIO) or its node removed (ENOENT).
// The driver then closes it and looks for the same camera again.
bool IsDeviceGone(int err);
// The stream cannot go on: the device is gone, or it failed its I/O (EIO) and must be
// started again.
bool EndsStream(int err);
// A refusal that can be a one-off rather than the format's fault (a driver still busy with the
// previous format): worth one more try before it is reported.
bool MayPassOnRetry(const Failure& failure);

// "VIDIOC_QBUF: Invalid argument", from the call and errno.
std::string FailureText(const Failure& failure);

}  // namespace cameras::v4l2
