// File-system questions on Windows: every name through native_path() to the
// wide API.
#include <windows.h>

#include <vector>

#include "files/paths.h"

namespace mrx {

namespace {

// Names shorter than this work without the extended form everywhere, folders
// included (CreateDirectoryW keeps 12 characters for an 8.3 name inside).
constexpr size_t kShortPath = MAX_PATH - 12;

std::string reason(DWORD err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
      return "in use by another program";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "File exists";
    default:
      return "Windows error " + std::to_string(err);
  }
}

bool missing(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
         err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH || err == ERROR_BAD_PATHNAME ||
         err == ERROR_INVALID_DRIVE || err == ERROR_NOT_READY || err == ERROR_CANT_RESOLVE_FILENAME;
}

// A handle for asking about the file itself (links followed), without
// reading it: a file another program holds open still answers.
HANDLE open_for_query(const std::string& path) {
  return CreateFileW(native_path(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring native_path(const std::string& path) {
  std::wstring wide = widen(path);
  if (wide.size() >= 4 && wide[0] == L'\\' && wide[1] == L'\\' &&
      (wide[2] == L'?' || wide[2] == L'.') && wide[3] == L'\\')
    return wide;  // extended or device form already
  // The whole path as Windows resolves it: a short relative name in a deep
  // current folder is long too.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0 || size <= kShortPath) return wide;
  std::wstring full(size, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return wide;
  full.resize(got);
  return extended_path(full);
}

PathType path_type(const std::string& path, std::string* error) {
  if (path.empty()) return PathType::none;
  HANDLE h = open_for_query(path);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (missing(err)) return PathType::none;
    // No right to open it: the attributes may still be readable.
    const DWORD attrs = GetFileAttributesW(native_path(path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      return attrs & FILE_ATTRIBUTE_DIRECTORY ? PathType::folder : PathType::file;
    if (error) *error = reason(err);
    return PathType::unknown;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  PathType type = PathType::other;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info))
    type = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathType::folder : PathType::file;
  CloseHandle(h);
  return type;
}

std::optional<std::string> current_folder(std::string& error) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) {
      error = reason(GetLastError());
      return std::nullopt;
    }
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n + 1);  // n is the size needed; the folder may change meanwhile
  }
  error = "it keeps changing";
  return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
  HANDLE ha = open_for_query(a);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = open_for_query(b);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(hb);
  }
  CloseHandle(ha);
  return same;
}

std::optional<uint64_t> file_size_of(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool make_folder(const std::string& path, std::string& error) {
  if (CreateDirectoryW(native_path(path).c_str(), nullptr)) return true;
  error = reason(GetLastError());
  return false;
}

}  // namespace mrx
