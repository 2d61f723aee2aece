/*
 * Writes text to a stdio stream and reports failure as a system error text, checking first that
 * the stream's descriptor is open for writing.
 */
#include "cameras/drivers/output_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace cameras::drivers {

bool OutputWritable(std::FILE* out, std::string* error) {
  const int fd = out == nullptr ? -1 : ::fileno(out);
  const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    *error = std::strerror(fd < 0 ? EBADF : errno);
    return false;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    *error = std::strerror(EBADF);
    return false;
  }
  return true;
}

bool WriteOutput(std::FILE* out, std::string_view text, std::string* error) {
  if (!OutputWritable(out, error)) return false;
  // Cleared so that an older error is not reported; if the failed write sets none, EIO stands in.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Buffered text may fail only here, for example on a full disk.
  const bool flushed = std::fflush(out) == 0;
  if (written && flushed && !std::ferror(out)) return true;
  *error = std::strerror(errno != 0 ? errno : EIO);
  std::clearerr(out);
  return false;
}

}  // namespace cameras::drivers
