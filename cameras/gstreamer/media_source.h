// The device strings of the GStreamer sources (video files, network cameras, PipeWire nodes),
// read without GStreamer, and the masking of credentials in anything shown or written.
//
// Device strings:
//  - "file:///PATH" or a path to a regular file: a video file, played at its own rate, looping;
//  - "rtsp://HOST[:PORT]/PATH" (also "rtsps://", "rtspt://"), "http://...", "https://...": a
//    network camera, through GStreamer's URI decoding;
//  - "pipewire" (the default PipeWire camera) and "pipewire:SERIAL" (the node of that serial).
// A user name and password in a URL ("rtsp://user:secret@host/...") are used for the
// connection only: everything shown or kept spells the URL with the password as "***".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cameras::gstreamer {

enum class SourceKind { kFile, kNetwork, kPipeWire };

// How an RTSP camera's stream travels: as the server and GStreamer agree (UDP first, then TCP),
// or over one of them only. Network cameras added in the Device menu carry it.
enum class Transport { kAutomatic, kTcp, kUdp };
inline constexpr int kDefaultLatencyMs = 200;  // the driver's jitter buffer for RTSP cameras

struct MediaSource {
  SourceKind kind = SourceKind::kFile;
  std::string uri;       // what GStreamer opens (file: and network sources), credentials included
  std::string shown;     // the device string as shown to people: credentials masked
  std::string password;  // the password of the URL ("" none), for masking whatever mentions it
  std::string pipewire;  // the PipeWire node's serial ("" the default camera)
  std::string fileName;  // a file's name without its folder, for the title
  // RTSP only: the transport and the jitter buffer's latency (ms) of an added network camera.
  Transport transport = Transport::kAutomatic;
  int latencyMs = -1;  // -1: the driver's kDefaultLatencyMs
};

// True for the URL schemes and "pipewire" strings this driver takes (not for plain paths,
// which name a video file only when they name a regular file).
bool IsMediaUrl(std::string_view device);
// True for a device string the GStreamer driver takes: a media URL, or a path naming
// something that is not a character device (a file, a directory, a FIFO: anything but a
// V4L2 node). A path that does not exist is not.
bool IsMediaDevice(std::string_view device);

// Reads a device string. Malformed URLs, unsupported schemes, and paths that are a directory,
// a FIFO or not there give nullopt and one line in `error` naming the (masked) source.
std::optional<MediaSource> ParseMediaSource(std::string_view device, std::string* error);

// `text` with the password of every "scheme://user:password@" in it replaced by "***".
std::string MaskCredentials(std::string_view text);
// `text` masked as above, and every occurrence of `password` (when not empty) replaced by
// "***" as well, for messages that might quote it alone.
std::string MaskSecret(std::string_view text, std::string_view password);
// True when the device string carries a password.
bool HasCredentials(std::string_view device);
// The device string without its password ("rtsp://user@host/..."), the form that may be kept
// in the settings and recent lists.
std::string WithoutPassword(std::string_view device);

}  // namespace cameras::gstreamer
