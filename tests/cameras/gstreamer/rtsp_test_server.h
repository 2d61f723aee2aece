// An RTSP server inside the test process (GStreamer's RTSP server library) on 127.0.0.1, on
// a port of its own that stays the same when it is stopped and started again. Its streams
// are gst-launch descriptions; the server runs its own main loop on a thread.
//
// A stream's description may hold a valve named "gate": Stall(true) closes it in every
// client's pipeline, so that the server keeps the session and sends nothing more. A stream
// made with `dropEvery` N drops every Nth RTP packet its payloader sends.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cameras::gstreamer::testing {

class RtspTestServer {
 public:
  RtspTestServer();
  ~RtspTestServer();
  RtspTestServer(const RtspTestServer&) = delete;
  RtspTestServer& operator=(const RtspTestServer&) = delete;

  // Before Start(): the streams and, when `user` is not empty, basic authentication.
  void AddStream(const std::string& path, const std::string& launch, unsigned dropEvery = 0);
  void RequireLogin(const std::string& user, const std::string& password);

  // Starts serving (false when it could not listen); Stop() closes every client and the port.
  bool Start();
  void Stop();
  // Closes or opens the valve "gate" of every client's stream.
  void Stall(bool stalled);

  int Port() const { return m_port; }
  // "rtsp://[USERINFO@]127.0.0.1:PORT/PATH".
  std::string Url(const std::string& path, const std::string& userinfo = {}) const;

 private:
  struct Stream {
    std::string path;
    std::string launch;
    unsigned dropEvery;
  };
  static void OnMediaConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer self);
  void RunOnLoop(void (*fn)(RtspTestServer*));

  std::vector<Stream> m_streams;
  std::string m_user, m_password;
  int m_port = 0;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  std::thread m_thread;
  GstRTSPServer* m_server = nullptr;
  guint m_sourceId = 0;
  std::mutex m_mutex;
  std::vector<GstElement*> m_gates;  // each one ref
  bool m_stalled = false;
};

}  // namespace cameras::gstreamer::testing
