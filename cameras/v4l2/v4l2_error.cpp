/*
 * Names V4L2 calls and sorts their errno values into the decisions that callers act on. The
 * predicates build on each other: EndsStream widens IsDeviceGone, and MayPassOnRetry excludes it.
 */
#include "cameras/v4l2/v4l2_error.h"

#include <cerrno>
#include <cstring>

namespace cameras::v4l2 {

const char* CallName(Call call) {
  // There is no default case, so compilers that check enum switches can warn when a new Call lacks
  // a name.
  switch (call) {
    case Call::kNone:
      return "no call";
    case Call::kOpen:
      return "open";
    case Call::kQueryCapabilities:
      return "VIDIOC_QUERYCAP";
    case Call::kGetFormat:
      return "VIDIOC_G_FMT";
    case Call::kSetFormat:
      return "VIDIOC_S_FMT";
    case Call::kTryFormat:
      return "VIDIOC_TRY_FMT";
    case Call::kGetParameters:
      return "VIDIOC_G_PARM";
    case Call::kSetParameters:
      return "VIDIOC_S_PARM";
    case Call::kSetInput:
      return "VIDIOC_S_INPUT";
    case Call::kGetControl:
      return "VIDIOC_G_CTRL";
    case Call::kSetControl:
      return "VIDIOC_S_CTRL";
    case Call::kRequestBuffers:
      return "VIDIOC_REQBUFS";
    case Call::kQueryBuffer:
      return "VIDIOC_QUERYBUF";
    case Call::kMap:
      return "mmap";
    case Call::kQueueBuffer:
      return "VIDIOC_QBUF";
    case Call::kDequeueBuffer:
      return "VIDIOC_DQBUF";
    case Call::kStreamOn:
      return "VIDIOC_STREAMON";
    case Call::kPoll:
      return "poll";
    case Call::kSetUp:
      return "setting up the stream";
  }
  return "an unknown call";
}

bool IsDeviceGone(int err) { return err == ENODEV || err == ENXIO || err == ENOENT; }

bool EndsStream(int err) { return IsDeviceGone(err) || err == EIO; }

// Both the call and the errno count: EBUSY from VIDIOC_STREAMON gives true, EBUSY from
// VIDIOC_S_FMT gives false, and so does ENODEV from VIDIOC_STREAMON.
bool MayPassOnRetry(const Failure& failure) {
  const bool startCall =
      failure.call == Call::kRequestBuffers || failure.call == Call::kQueueBuffer || failure.call == Call::kStreamOn;
  return startCall && !IsDeviceGone(failure.err);
}

std::string FailureText(const Failure& failure) {
  return std::string(CallName(failure.call)) + ": " + std::strerror(failure.err);
}

}  // namespace cameras::v4l2
