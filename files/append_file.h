// A file that only grows: each line is appended and on the disk before
// append_line returns, so that a crash loses no line already written (the
// station's production log).
#pragma once

#include <string>
#include <string_view>

namespace mrx {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path for appending, creating it when missing. False with the
  // reason in error.
  bool open(const std::string& path, std::string& error);
  // Appends text and flushes it to the disk. False with the reason in error.
  bool append(std::string_view text, std::string& error);

 private:
  void close();
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace mrx
