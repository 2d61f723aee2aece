// File > Device > Add Network Camera...: the URL, the user name and password (a field of their
// own, the password's shown as dots), the RTSP transport (automatic, TCP, UDP) and the latency.
// A URL typed or pasted with "user:password@" in it keeps being taken: as soon as the URL field
// holds one, the user name and password move into their fields and the URL field keeps the
// URL without them, so that the password is never shown in the clear. Add reads the URL (a malformed one, a
// scheme that is no network camera, is refused at once and said in the dialog), then checks it
// by connecting on a thread of its own, so that the dialog stays live; only a camera that gave
// a picture is added. It is kept in the settings without its password; the password stays in
// this process for the run (network_cameras.h), and, when the user ticks "Remember", in the
// desktop's secret store too (secret_store.h); without one the dialog says it is for this run.
#pragma once

#include "cameras/gstreamer/media_source.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace cameras::v4l2 {
class SettingsStore;
}

namespace cameras::devices {

class NetworkCameraDialog : public QDialog {
 public:
  // Connects to `source` and says why that failed; "" when a picture came. Runs on the
  // dialog's checking thread.
  using Check = std::function<std::string(const gstreamer::MediaSource& source)>;

  // `settings` must outlive the dialog; an empty `check` connects through the GStreamer driver.
  NetworkCameraDialog(QWidget* owner, v4l2::SettingsStore& settings, Check check = {});
  ~NetworkCameraDialog() override;

  QLineEdit* UrlEdit() const { return m_url; }
  QLineEdit* UserEdit() const { return m_user; }
  QLineEdit* PasswordEdit() const { return m_password; }
  QComboBox* TransportBox() const { return m_transport; }
  QSpinBox* LatencyBox() const { return m_latency; }
  QLabel* StatusLabel() const { return m_status; }
  QPushButton* AddButton() const { return m_add; }
  // "Remember the password in the desktop's keyring": off unless the user turns it on.
  QCheckBox* RememberBox() const { return m_remember; }

  // What the Add button does.
  void TryAdd();
  // A check is running.
  bool Checking() const;
  // The device string of the camera added (its URL without the password); "" until then.
  const std::string& Added() const { return m_added; }

 private:
  struct Pending;
  void Poll();
  void SetBusy(bool busy);
  // Moves a "user[:password]@" out of the URL field into the user name and password fields.
  void TakeCredentialsFromUrl();
  // The URL field's text with the user name and password fields put back in; "" (and why)
  // when a password has no user name to go with.
  std::string ComposedUrl(std::string* why) const;

  v4l2::SettingsStore& m_settings;
  Check m_check;
  QLineEdit* m_url = nullptr;
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
  QComboBox* m_transport = nullptr;
  QSpinBox* m_latency = nullptr;
  QLabel* m_status = nullptr;
  QCheckBox* m_remember = nullptr;
  QPushButton* m_add = nullptr;
  QTimer* m_poll = nullptr;
  std::shared_ptr<Pending> m_pending;
  std::string m_added;
};

// The connection check of the program: the GStreamer driver connects and lets go.
std::string ConnectOnce(const gstreamer::MediaSource& source);

}  // namespace cameras::devices
