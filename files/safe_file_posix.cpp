// POSIX backend of the safe file writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include "files/safe_file.h"

namespace mrx {

namespace {

FileError from_errno(int err) {
  return FileError{err == EEXIST, std::strerror(err)};
}

}  // namespace

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace file_backend {

std::optional<FileError> create_new(const std::string& path, intptr_t& handle) {
  // O_EXCL: a name that exists, a dangling link included, is never opened.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return from_errno(errno);
  handle = fd;
  return std::nullopt;
}

std::optional<FileError> write_all(intptr_t handle, std::string_view data) {
  const int fd = static_cast<int>(handle);
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    if (n == 0) return FileError{false, "write error"};
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

std::optional<FileError> close(intptr_t handle) {
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return from_errno(errno);
  return std::nullopt;
}

std::optional<FileError> rename_replacing(const std::string& from, const std::string& to) {
  struct stat st {};
  // A folder of the target's name stays; rename() would replace an empty one.
  if (::lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return FileError{true, "a folder of that name is in the way"};
  if (::rename(from.c_str(), to.c_str()) != 0) return from_errno(errno);
  return std::nullopt;
}

void remove(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

uint64_t random_word() {
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid());
}

}  // namespace file_backend
}  // namespace mrx
