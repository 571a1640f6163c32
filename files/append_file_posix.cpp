#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/append_file.h"

namespace mrx {

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AppendFile::open(const std::string& path, std::string& error) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool AppendFile::append(std::string_view text, std::string& error) {
  if (fd_ < 0) {
    error = "not open";
    return false;
  }
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd_) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace mrx
