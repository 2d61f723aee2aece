// Remembered passwords through libsecret.
#include "cameras/gstreamer/secret_store.h"

#include "cameras/gstreamer/media_source.h"

#include <libsecret/secret.h>

namespace cameras::gstreamer {

namespace {

// Built once, on first use, and shared by the store, clear and lookup calls, which have to agree
// on it to find the same item. Zeroing the struct leaves the attribute after "url" without a name,
// which ends the list.
const SecretSchema& Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "io.github.tavreltest.NetworkCamera";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "url";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return schema;
}

// The session bus libsecret talks over must not end the program when it goes away (GIO's
// default for that bus): a desktop session's end is no reason to stop a measurement.
void KeepRunningWithoutTheBus() {
  // GIO hands out one shared connection per bus, so the setting also holds for libsecret's use of
  // it, and the unref drops just this reference.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
}

}  // namespace

bool RememberPassword(const std::string& url, const std::string& password, std::string* why) {
  KeepRunningWithoutTheBus();
  const std::string key = WithoutPassword(url);
  const std::string label = "TavrelTest camera " + key;
  GError* err = nullptr;
  // Blocks until the service answers. An item with the same "url" attribute is updated, not
  // doubled. The last nullptr ends the attribute pairs.
  const gboolean ok = secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                                 nullptr, &err, "url", key.c_str(), nullptr);
  if (!ok && why) *why = err && err->message ? MaskSecret(err->message, password) : "the secret store refused it";
  if (err) g_error_free(err);
  return ok != FALSE;
}

bool ForgetPassword(const std::string& url) {
  KeepRunningWithoutTheBus();
  const std::string key = WithoutPassword(url);
  GError* err = nullptr;
  // FALSE covers both no match and an error, so the error is freed unreported.
  const gboolean removed = secret_password_clear_sync(&Schema(), nullptr, &err, "url", key.c_str(), nullptr);
  if (err) g_error_free(err);
  return removed != FALSE;
}

std::string RememberedPassword(const std::string& url) {
  KeepRunningWithoutTheBus();
  const std::string key = WithoutPassword(url);
  GError* err = nullptr;
  gchar* found = secret_password_lookup_sync(&Schema(), nullptr, &err, "url", key.c_str(), nullptr);
  if (err) g_error_free(err);
  // Copied before libsecret's buffer is freed; null, from an error or no match, becomes "".
  std::string password = found ? found : "";
  if (found) secret_password_free(found);
  return password;
}

}  // namespace cameras::gstreamer
