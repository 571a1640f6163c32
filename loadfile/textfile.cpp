// Reading a loadfile's text with the standard library only.
#include "loadfile/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace mrx {

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "is a directory";
    return false;
  }
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return false;
  }
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  const int read_errno = errno;
  std::fclose(file);
  if (failed) {
    error = read_errno != 0 ? std::strerror(read_errno) : "read error";
    text.clear();
    return false;
  }
  return true;
}

}  // namespace mrx
