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

Entry inspect(const std::string& path) {
  Entry entry;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) entry.error = from_errno(errno);
    return entry;
  }
  if (S_ISLNK(st.st_mode)) {
    entry.kind = Kind::link;
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = Kind::folder;
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = Kind::regular;
    // Root may write anything: a file without any write bit counts as
    // read-only all the same, as the user meant it.
    entry.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                      ::access(path.c_str(), W_OK) != 0;
  } else {
    entry.kind = Kind::other;
  }
  return entry;
}

std::optional<FileError> read_link(const std::string& path, std::string& text) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return from_errno(errno);
    if (static_cast<size_t>(n) < buffer.size()) {
      text.assign(buffer.data(), static_cast<size_t>(n));
      return std::nullopt;
    }
    if (buffer.size() >= 65536) return FileError{false, "link text too long"};
    buffer.resize(buffer.size() * 2);
  }
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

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

std::optional<FileError> sync(intptr_t handle) {
  while (::fsync(static_cast<int>(handle)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) break;  // nothing to flush (a special file system)
    return from_errno(errno);
  }
  return std::nullopt;
}

std::optional<FileError> sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder that may be written but not read cannot be opened to flush.
    if (errno == EACCES) return std::nullopt;
    return from_errno(errno);
  }
  std::optional<FileError> error;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS) error = from_errno(errno);
    break;
  }
  ::close(fd);
  return error;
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
