// File-system questions on POSIX: the 8-bit path is the system's own name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "files/paths.h"

namespace mrx {

PathType path_type(const std::string& path, std::string* error) {
  struct stat st {};
  if (path.empty()) return PathType::none;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathType::none;
    if (error) *error = std::strerror(errno);
    return PathType::unknown;
  }
  if (S_ISREG(st.st_mode)) return PathType::file;
  if (S_ISDIR(st.st_mode)) return PathType::folder;
  return PathType::other;
}

std::optional<std::string> current_folder(std::string& error) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      std::string folder(buffer.data());
      if (folder.empty() || folder[0] != '/') break;  // "(unreachable)/..." on Linux
      return folder;
    }
    if (errno != ERANGE || buffer.size() >= (1u << 20)) {
      error = std::strerror(errno);
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
  error = "it is no longer reachable";
  return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::optional<uint64_t> file_size_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool make_folder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace mrx
