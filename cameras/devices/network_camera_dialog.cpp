// The Add Network Camera dialog.
#include "cameras/devices/network_camera_dialog.h"

#include "cameras/devices/add_network_camera.h"
#include "cameras/gstreamer/network_cameras.h"
#include "cameras/gstreamer/secret_store.h"
#include "cameras/v4l2/qsettings_store.h"
#include "platform/base/diagnostics.h"
#include "platform/window/qt_bridge.h"
#ifdef TAVREL_HAVE_GSTREAMER
#include "cameras/gstreamer/gst_capture_driver.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace cameras::devices {

using gstreamer::MediaSource;
using gstreamer::Transport;

// One check in flight. The thread owns a share of it, so a dialog closed meanwhile lets the
// check finish alone.
struct NetworkCameraDialog::Pending {
  std::thread thread;
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::string why;
  MediaSource source;
};

namespace {

// A URL of a scheme that names a network camera; whether the rest is well formed is the
// device string's reading.
bool IsNetworkUrl(const std::string& text) {
  std::string lower;
  for (char c : text.substr(0, text.find("://")))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text.find("://") == std::string::npos) return false;
  for (const char* scheme : {"rtsp", "rtsps", "rtspt", "http", "https"}) {
    if (lower == scheme) return true;
  }
  return false;
}

// Where the user information of `url` ("scheme://user:password@host...") lies: [start, at), the
// '@' at `at`; nothing when the URL names no user. The authority ends at the first '/', '?' or
// '#'; its last '@' ends the user information, as the URL is read to connect.
struct UserInfo {
  qsizetype start = 0;
  qsizetype at = 0;
};
std::optional<UserInfo> FindUserInfo(const QString& url) {
  const qsizetype scheme = url.indexOf(QStringLiteral("://"));
  if (scheme < 0) return std::nullopt;
  const qsizetype start = scheme + 3;
  qsizetype end = start;
  while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
         url[end] != QLatin1Char('#')) {
    ++end;
  }
  const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
  if (at < start) return std::nullopt;
  return UserInfo{start, at};
}

// A user name or password as it goes into a URL: the characters that would end the URL's
// authority (or be read as an escape) escaped, all others as typed, as the URL field takes them.
std::string ForUrl(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '/' || c == '?' || c == '#' || c == '%' || c == ' ' || c == '"' || c == '\'' || c == '@') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string ConnectOnce(const MediaSource& source) {
#ifdef TAVREL_HAVE_GSTREAMER
  gstreamer::GstCaptureDriver driver(source);
  if (!driver.Connect()) return driver.LastError();
  driver.Disconnect();
  return {};
#else
  (void)source;
  return "this build of the program has no GStreamer";
#endif
}

NetworkCameraDialog::NetworkCameraDialog(QWidget* owner, v4l2::SettingsStore& settings, Check check)
    : QDialog(owner), m_settings(settings), m_check(check ? std::move(check) : Check(&ConnectOnce)) {
  setWindowTitle("Add Network Camera");
  m_url = new QLineEdit(this);
  m_url->setPlaceholderText("rtsp://camera:554/stream");
  m_url->setMinimumWidth(360);
  QObject::connect(m_url, &QLineEdit::textChanged, this, [this] { TakeCredentialsFromUrl(); });
  m_url->setObjectName("url");
  m_user = new QLineEdit(this);
  m_user->setObjectName("user");
  m_password = new QLineEdit(this);
  m_password->setObjectName("password");
  m_password->setEchoMode(QLineEdit::Password);
  m_transport = new QComboBox(this);
  for (const Transport t : {Transport::kAutomatic, Transport::kTcp, Transport::kUdp}) {
    m_transport->addItem(gstreamer::TransportName(t), static_cast<int>(t));
  }
  m_latency = new QSpinBox(this);
  m_latency->setRange(0, 10'000);
  m_latency->setSingleStep(50);
  m_latency->setSuffix(" ms");
  m_latency->setValue(gstreamer::kDefaultLatencyMs);
  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  auto* form = new QFormLayout;
  form->addRow("&URL:", m_url);
  form->addRow("User &name:", m_user);
  form->addRow("&Password:", m_password);
  form->addRow("&Transport (RTSP):", m_transport);
  form->addRow("&Latency (RTSP):", m_latency);
  m_remember = new QCheckBox("&Remember the password in the desktop's keyring", this);
  form->addRow("", m_remember);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  m_add = buttons->addButton("&Add", QDialogButtonBox::AcceptRole);
  m_add->setDefault(true);
  QObject::connect(m_add, &QPushButton::clicked, this, [this] { TryAdd(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_status);
  layout->addWidget(buttons);
  m_poll = new QTimer(this);
  m_poll->setInterval(50);
  QObject::connect(m_poll, &QTimer::timeout, this, [this] { Poll(); });
}

NetworkCameraDialog::~NetworkCameraDialog() {
  if (!m_pending) return;
  if (m_pending->done) {
    m_pending->thread.join();
  } else {
    m_pending->thread.detach();
  }
}

bool NetworkCameraDialog::Checking() const { return m_pending != nullptr; }

void NetworkCameraDialog::SetBusy(bool busy) {
  m_url->setEnabled(!busy);
  m_user->setEnabled(!busy);
  m_password->setEnabled(!busy);
  m_transport->setEnabled(!busy);
  m_latency->setEnabled(!busy);
  m_remember->setEnabled(!busy);
  m_add->setEnabled(!busy);
}

void NetworkCameraDialog::TakeCredentialsFromUrl() {
  const QString url = m_url->text();
  const std::optional<UserInfo> info = FindUserInfo(url);
  if (!info) return;
  const QString userinfo = url.mid(info->start, info->at - info->start);
  const qsizetype colon = userinfo.indexOf(QLatin1Char(':'));
  m_user->setText(colon < 0 ? userinfo : userinfo.left(colon));
  if (colon >= 0) m_password->setText(userinfo.mid(colon + 1));
  // The cursor stays where it was in what remains.
  const qsizetype removed = info->at + 1 - info->start;
  const qsizetype cursor = m_url->cursorPosition();
  const QSignalBlocker quiet(m_url);
  // setText also empties the field's undo history, which would bring the password back.
  m_url->setText(url.left(info->start) + url.mid(info->at + 1));
  m_url->setCursorPosition(static_cast<int>(cursor >= info->at + 1 ? cursor - removed : std::min(cursor, info->start)));
}

std::string NetworkCameraDialog::ComposedUrl(std::string* why) const {
  const std::string url = m_url->text().trimmed().toStdString();
  const std::string user = m_user->text().toStdString();
  const std::string password = m_password->text().toStdString();
  if (user.empty()) {
    if (!password.empty()) {
      *why = "Type the user name the password is for.";
      return {};
    }
    return url;
  }
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // Appended piece by piece: GCC 12 at -O3 takes a literal put before a string for overlapping.
  std::string composed = url.substr(0, scheme + 3);
  composed += ForUrl(user);
  if (!password.empty()) {
    composed += ':';
    composed += ForUrl(password);
  }
  composed += '@';
  composed += url.substr(scheme + 3);
  return composed;
}

void NetworkCameraDialog::TryAdd() {
  if (m_pending) return;
  std::string why;
  const std::string text = ComposedUrl(&why);
  if (!why.empty()) {
    m_status->setText(QString::fromStdString(why));
    return;
  }
  if (text.empty()) {
    m_status->setText("Type the camera's URL, such as rtsp://camera:554/stream.");
    return;
  }
  std::optional<MediaSource> source;
  if (IsNetworkUrl(text)) {
    source = gstreamer::ParseMediaSource(text, &why);
  } else {
    // Built piece by piece: GCC 12 at -O3 takes short literal copies here for overlapping ones.
    std::string line(1, '"');
    line.append(gstreamer::MaskCredentials(text));
    line.append("\" is no network camera URL (rtsp://, http:// or https://)");
    why = std::move(line);
  }
  if (!source) {
    m_status->setText(QString::fromStdString("Not added: " + why + "."));
    return;
  }
  source->transport = static_cast<Transport>(m_transport->currentData().toInt());
  source->latencyMs = m_latency->value();
  m_pending = std::make_shared<Pending>();
  m_pending->source = *source;
  m_status->setText(QString::fromStdString("Connecting to " + source->shown + "..."));
  SetBusy(true);
  std::shared_ptr<Pending> pending = m_pending;
  pending->thread = std::thread([pending, check = m_check] {
    std::string result = check(pending->source);
    {
      const std::lock_guard<std::mutex> lock(pending->mutex);
      pending->why = std::move(result);
    }
    pending->done = true;
  });
  m_poll->start();
}

void NetworkCameraDialog::Poll() {
  if (!m_pending || !m_pending->done) return;
  m_poll->stop();
  m_pending->thread.join();
  std::shared_ptr<Pending> pending = std::move(m_pending);
  SetBusy(false);
  std::string why;
  {
    const std::lock_guard<std::mutex> lock(pending->mutex);
    why = gstreamer::MaskSecret(pending->why, pending->source.password);
  }
  const MediaSource& source = pending->source;
  if (!why.empty()) {
    m_status->setText(QString::fromStdString("Not added: cannot connect to " + source.shown + ": " + why + "."));
    return;
  }
  gstreamer::NetworkCamera camera;
  camera.url = gstreamer::WithoutPassword(source.uri);
  camera.transport = source.transport;
  camera.latencyMs = source.latencyMs;
  gstreamer::SaveNetworkCamera(m_settings, camera);
  gstreamer::KeepPasswordForRun(camera.url, source.password);
  m_added = camera.url;
  m_status->setText(QString::fromStdString("Added " + source.shown + "."));
  if (!source.password.empty() && m_remember->isChecked()) {
    std::string whyNot;
    if (!gstreamer::RememberPassword(camera.url, source.password, &whyNot)) {
      platform::base::Report("the password of " + source.shown +
                             " is kept for this run only: the keyring did not take it (" + whyNot + ")");
    }
  }
  accept();
}

std::string RunAddNetworkCameraDialog(HWND owner, const std::string& url, const std::string& note) {
  QWidget* parent = platform::window::WidgetForWindow(owner);
  v4l2::QSettingsStore settings;
  NetworkCameraDialog dialog(parent ? parent->window() : nullptr, settings);
  // A password in `url` goes to the password field (and is shown as dots), not into the URL.
  dialog.UrlEdit()->setText(QString::fromStdString(url));
  dialog.StatusLabel()->setText(QString::fromStdString(note));
  dialog.exec();
  return dialog.Added();
}

bool RemoveNetworkCamera(const std::string& device) {
  v4l2::QSettingsStore settings;
  return RemoveNetworkCamera(settings, device);
}

bool RemoveNetworkCamera(v4l2::SettingsStore& settings, const std::string& device) {
  const bool removed = gstreamer::RemoveNetworkCamera(settings, device);
  gstreamer::KeepPasswordForRun(device, "");
  gstreamer::ForgetPassword(device);
  return removed;
}

bool SameNetworkCamera(const std::string& a, const std::string& b) {
  return !a.empty() && gstreamer::IsMediaUrl(a) && gstreamer::WithoutPassword(a) == gstreamer::WithoutPassword(b);
}

}  // namespace cameras::devices
