// The GStreamer sources' device strings: which strings are taken, the errors for bad ones,
// and the masking of passwords.
#include "cameras/gstreamer/media_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace cameras::gstreamer {
namespace {

TEST(MediaSource, MasksThePasswordOfEveryUrlAndKeepsTheRest) {
  struct Case {
    const char* in;
    const char* masked;
    const char* withoutPassword;
  };
  const Case cases[] = {
      {"rtsp://user:secret@host/stream", "rtsp://user:***@host/stream", "rtsp://user@host/stream"},
      {"rtsp://user:secret@10.0.0.2:8554/a?b=c", "rtsp://user:***@10.0.0.2:8554/a?b=c",
       "rtsp://user@10.0.0.2:8554/a?b=c"},
      // A password holding '@' or ':' (the last '@' ends the user part).
      {"http://u:p@ss:w@cam", "http://u:***@cam", "http://u@cam"},
      {"rtsp://host/stream", "rtsp://host/stream", "rtsp://host/stream"},
      {"rtsp://host:554/stream", "rtsp://host:554/stream", "rtsp://host:554/stream"},
      {"rtsp://user@host/s", "rtsp://user@host/s", "rtsp://user@host/s"},
      // In a sentence, two URLs.
      {"cannot open \"rtsp://a:x1@h/p\" nor https://b:y2@k", "cannot open \"rtsp://a:***@h/p\" nor https://b:***@k",
       "cannot open \"rtsp://a@h/p\" nor https://b@k"},
      {"/dev/video0", "/dev/video0", "/dev/video0"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskCredentials(c.in), c.masked) << c.in;
    EXPECT_EQ(WithoutPassword(c.in), c.withoutPassword) << c.in;
    EXPECT_EQ(HasCredentials(c.in), std::string(c.in) != c.withoutPassword) << c.in;
  }
  // A password quoted alone is masked too.
  EXPECT_EQ(MaskSecret("server said: bad password hunter2", "hunter2"), "server said: bad password ***");
  EXPECT_EQ(MaskSecret("rtsp://u:hunter2@h/ hunter2", "hunter2"), "rtsp://u:***@h/ ***");
}

TEST(MediaSource, ReadsNetworkUrlsAndKeepsThePasswordOutOfWhatIsShown) {
  std::string error;
  const std::optional<MediaSource> s = ParseMediaSource("rtsp://admin:s3cr3t@127.0.0.1:8554/cam", &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->kind, SourceKind::kNetwork);
  EXPECT_EQ(s->uri, "rtsp://admin:s3cr3t@127.0.0.1:8554/cam");
  EXPECT_EQ(s->shown, "rtsp://admin:***@127.0.0.1:8554/cam");
  EXPECT_EQ(s->password, "s3cr3t");
  for (const char* good : {"http://127.0.0.1/mjpg", "https://[::1]:8443/x", "RTSP://cam/x", "rtspt://cam:1/x"}) {
    EXPECT_TRUE(ParseMediaSource(good, &error)) << good << ": " << error;
    EXPECT_TRUE(IsMediaDevice(good)) << good;
  }
  const std::optional<MediaSource> pw = ParseMediaSource("pipewire:42", &error);
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->kind, SourceKind::kPipeWire);
  EXPECT_EQ(pw->pipewire, "42");
  ASSERT_TRUE(ParseMediaSource("pipewire", &error));
  EXPECT_TRUE(ParseMediaSource("pipewire", &error)->pipewire.empty());
}

TEST(MediaSource, RefusesMalformedUrlsAndUnsupportedSchemesWithTheMaskedSource) {
  struct Case {
    const char* device;
    const char* says;
  };
  const Case cases[] = {
      {"rtsp://", "malformed"},
      {"rtsp:///path", "malformed"},
      {"rtsp://host:99999/x", "malformed"},
      {"rtsp://host:/x", "malformed"},
      {"rtsp://host:12ab/x", "malformed"},
      {"http://[::1/x", "malformed"},
      {"rtsp://u:pw9@host name/x", "malformed"},
      {"ftp://u:pw9@host/x", "not supported"},
      {"gopher://host/", "not supported"},
      {"file://relative/path", "malformed"},
      {"pipewire:", "serial"},
      {"pipewire:abc", "serial"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseMediaSource(c.device, &error)) << c.device;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.device << ": " << error;
    EXPECT_EQ(error.find("pw9"), std::string::npos) << error;
    EXPECT_NE(error.find(MaskCredentials(c.device)), std::string::npos) << error;
  }
}

TEST(MediaSource, TellsFilesFromDirectoriesFifosAndDeviceNodes) {
  char dir[] = "/tmp/tavrel-media-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  const std::string file = base + "/my clip.mkv";
  std::ofstream(file) << "x";
  const std::string fifo = base + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;

  const std::optional<MediaSource> f = ParseMediaSource(file, &error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->kind, SourceKind::kFile);
  EXPECT_EQ(f->uri, "file://" + base + "/my%20clip.mkv");
  EXPECT_EQ(f->fileName, "my clip.mkv");
  EXPECT_TRUE(IsMediaDevice(file));
  ASSERT_TRUE(ParseMediaSource("file://" + base + "/my%20clip.mkv", &error)) << error;

  EXPECT_FALSE(ParseMediaSource(base, &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  EXPECT_FALSE(ParseMediaSource(fifo, &error));
  EXPECT_NE(error.find("neither a video file nor a camera"), std::string::npos) << error;
  EXPECT_FALSE(ParseMediaSource(base + "/missing.mp4", &error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_FALSE(ParseMediaSource("file://" + base + "/missing.mp4", &error));
  // Device nodes and missing paths are the V4L2 driver's.
  EXPECT_FALSE(IsMediaDevice("/dev/null"));
  EXPECT_FALSE(IsMediaDevice(base + "/missing"));
  EXPECT_FALSE(IsMediaDevice(""));

  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace cameras::gstreamer
