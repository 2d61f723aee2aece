// The GStreamer sources' device strings and credential masking.
#include "cameras/gstreamer/media_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace cameras::gstreamer {

namespace {

constexpr std::string_view kMask = "***";

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme of "scheme://...", lower case; "" when `device` has none.
std::string Scheme(std::string_view device) {
  const std::size_t colon = device.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(device[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return Lower(device.substr(0, colon));
}

bool IsPipeWire(std::string_view device) { return device == "pipewire" || device.starts_with("pipewire:"); }

bool IsNetworkScheme(const std::string& scheme) {
  static constexpr std::array<std::string_view, 5> kSchemes = {"rtsp", "rtsps", "rtspt", "http", "https"};
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

// Where the authority of the URL starting at `start` (just after "://") ends.
std::size_t AuthorityEnd(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size()) {
    const char c = text[end];
    if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
        std::isspace(static_cast<unsigned char>(c)))
      break;
    ++end;
  }
  return end;
}

std::string Quoted(std::string_view shown) {
  std::string out(1, '"');
  out.append(shown);
  out.push_back('"');
  return out;
}

// Decodes %XX escapes (a path in a file: URL).
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Encodes a path for a file: URL.
std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A video file at `path`: a regular file; anything else is said in `error`.
std::optional<MediaSource> FileSource(const std::string& path, const std::string& shown, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = "video file " + Quoted(shown) + " does not exist";
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = Quoted(shown) + " is a directory, not a video file or a camera";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = Quoted(shown) + " is neither a video file nor a camera";
    return std::nullopt;
  }
  MediaSource source;
  source.kind = SourceKind::kFile;
  std::string absolute = path;
  if (!absolute.starts_with('/')) {
    char* cwd = realpath(path.c_str(), nullptr);
    if (cwd) {
      absolute = cwd;
      free(cwd);  // NOLINT: realpath's buffer
    }
  }
  source.uri = "file://" + PercentEncodePath(absolute);
  source.shown = shown;
  source.fileName = BaseName(path);
  return source;
}

}  // namespace

bool IsMediaUrl(std::string_view device) {
  if (IsPipeWire(device)) return true;
  return !Scheme(device).empty();
}

bool IsMediaDevice(std::string_view device) {
  if (device.empty()) return false;
  if (IsMediaUrl(device)) return true;
  struct stat st {};
  if (stat(std::string(device).c_str(), &st) != 0) return false;
  return !S_ISCHR(st.st_mode);
}

std::optional<MediaSource> ParseMediaSource(std::string_view device, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const std::string shown = MaskCredentials(device);
  if (IsPipeWire(device)) {
    MediaSource source;
    source.kind = SourceKind::kPipeWire;
    source.shown = shown;
    if (device.size() > 9) {
      source.pipewire = std::string(device.substr(9));
      const bool digits = std::all_of(source.pipewire.begin(), source.pipewire.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
      if (source.pipewire.empty() || !digits) {
        *error = "PipeWire source " + Quoted(shown) + ": the node must be given by its serial number (pipewire:SERIAL)";
        return std::nullopt;
      }
    } else if (device.size() == 9) {
      *error = "PipeWire source " + Quoted(shown) + ": the node must be given by its serial number (pipewire:SERIAL)";
      return std::nullopt;
    }
    return source;
  }
  const std::string scheme = Scheme(device);
  if (scheme.empty()) return FileSource(std::string(device), shown, error);
  const std::string_view rest = device.substr(scheme.size() + 3);
  if (scheme == "file") {
    // file:///PATH (an empty host) or file://localhost/PATH.
    std::string_view path = rest;
    if (path.starts_with("localhost/")) path.remove_prefix(9);
    if (!path.starts_with('/')) {
      *error = "video file URL " + Quoted(shown) + " is malformed: use file:///PATH";
      return std::nullopt;
    }
    std::optional<MediaSource> source = FileSource(PercentDecode(path), shown, error);
    if (source) source->uri = std::string(device);
    return source;
  }
  if (!IsNetworkScheme(scheme)) {
    *error = "source " + Quoted(shown) + ": the scheme \"" + scheme +
             "\" is not supported (use rtsp://, http://, https://, file:// or pipewire)";
    return std::nullopt;
  }
  const std::size_t end = AuthorityEnd(rest, 0);
  if (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#') {
    *error = "network camera URL " + Quoted(shown) + " is malformed: it contains a space or a quote";
    return std::nullopt;
  }
  std::string_view authority = rest.substr(0, end);
  MediaSource source;
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos) source.password = std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  // The host, and a port of digits only when one is given.
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos)
      host = {};
    else {
      port = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!port.empty() && !port.starts_with(':')) host = {};
    }
  } else {
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
  }
  bool good = host.size() > (host.starts_with('[') ? 2u : 0u);
  if (!port.empty()) {
    port.remove_prefix(1);
    good = good && !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) &&
           std::stoi(std::string(port)) > 0 && std::stoi(std::string(port)) <= 65535;
  }
  if (!good) {
    *error = "network camera URL " + Quoted(shown) + " is malformed: use " + scheme + "://HOST[:PORT]/PATH";
    return std::nullopt;
  }
  source.kind = SourceKind::kNetwork;
  source.uri = std::string(device);
  source.shown = shown;
  return source;
}

std::string MaskCredentials(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    const std::size_t start = sep + 3;
    const std::size_t end = AuthorityEnd(text, start);
    const std::string_view authority = text.substr(start, end - start);
    out.append(text.substr(pos, start - pos));
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? std::string_view::npos : authority.find(':');
    if (colon != std::string_view::npos && colon < at) {
      out.append(authority.substr(0, colon + 1));
      out.append(kMask);
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string MaskSecret(std::string_view text, std::string_view password) {
  std::string out = MaskCredentials(text);
  if (password.empty() || password == kMask) return out;
  std::size_t pos = 0;
  while ((pos = out.find(password, pos)) != std::string::npos) {
    out.replace(pos, password.size(), kMask);
    pos += kMask.size();
  }
  return out;
}

bool HasCredentials(std::string_view device) { return WithoutPassword(device) != device; }

std::string WithoutPassword(std::string_view device) {
  std::string out;
  std::size_t pos = 0;
  while (pos < device.size()) {
    const std::size_t sep = device.find("://", pos);
    if (sep == std::string_view::npos) break;
    const std::size_t start = sep + 3;
    const std::size_t end = AuthorityEnd(device, start);
    const std::string_view authority = device.substr(start, end - start);
    out.append(device.substr(pos, start - pos));
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? std::string_view::npos : authority.find(':');
    if (colon != std::string_view::npos && colon < at) {
      out.append(authority.substr(0, colon));
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(device.substr(std::min(pos, device.size())));
  return out;
}

}  // namespace cameras::gstreamer
