#include "files/paths.h"

namespace mrx {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif

// Where the last part of path begins.
size_t name_start(const std::string& path) {
  size_t start = path.find_last_of(kSeparators);
  start = start == std::string::npos ? 0 : start + 1;
#ifdef _WIN32
  // "C:app.srec": the drive is no part of the name.
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
#endif
  return start;
}

}  // namespace

std::string path_file_name(const std::string& path) { return path.substr(name_start(path)); }

std::string path_folder(const std::string& path) {
  const size_t start = name_start(path);
  if (start == 0) return {};
  std::string folder = path.substr(0, start);
  // Without its last separator, unless that is the root ("/", "C:\\").
  size_t root = 1;
#ifdef _WIN32
  if (folder.size() >= 2 && folder[1] == ':') root = 3;
#endif
  while (folder.size() > root && folder.find_last_of(kSeparators) == folder.size() - 1)
    folder.pop_back();
  return folder;
}

std::wstring extended_path(std::wstring_view full) {
  if (full.size() >= 4 && full[0] == L'\\' && full[1] == L'\\' &&
      (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\')
    return std::wstring(full);  // extended or device form already
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
    return L"\\\\?\\" + std::wstring(full);
  if (full.size() >= 3 && full[0] == L'\\' && full[1] == L'\\')
    return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  return std::wstring(full);
}

std::wstring plain_path(std::wstring_view path) {
  if (path.substr(0, 8) == L"\\\\?\\UNC\\") return L"\\\\" + std::wstring(path.substr(8));
  if (path.substr(0, 4) == L"\\\\?\\") return std::wstring(path.substr(4));
  return std::wstring(path);
}

}  // namespace mrx
