// Windows backend of the safe file writer.
#include <windows.h>

#include <random>
#include <string>

#include "files/paths.h"
#include "files/safe_file.h"

namespace mrx {

namespace {

FileError from_last_error(DWORD err) {
  switch (err) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileError{true, "File exists"};
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return FileError{false, "No such file or directory"};
    case ERROR_ACCESS_DENIED:
      return FileError{false, "Permission denied"};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError{false, "No space left on device"};
    default:
      return FileError{false, "Windows error " + std::to_string(err)};
  }
}

}  // namespace

void ignore_file_size_signal() {}

namespace file_backend {

std::optional<FileError> create_new(const std::string& path, intptr_t& handle) {
  // CREATE_NEW fails on any existing name, a link included.
  HANDLE h = CreateFileW(native_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return from_last_error(GetLastError());
  handle = reinterpret_cast<intptr_t>(h);
  return std::nullopt;
}

std::optional<FileError> write_all(intptr_t handle, std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr))
      return from_last_error(GetLastError());
    if (written == 0) return FileError{false, "write error"};
    data.remove_prefix(written);
  }
  return std::nullopt;
}

std::optional<FileError> close(intptr_t handle) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle))) return from_last_error(GetLastError());
  return std::nullopt;
}

std::optional<FileError> rename_replacing(const std::string& from, const std::string& to) {
  const DWORD attrs = GetFileAttributesW(native_path(to).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    return FileError{true, "a folder of that name is in the way"};
  if (!MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return from_last_error(GetLastError());
  return std::nullopt;
}

void remove(const std::string& path) { DeleteFileW(native_path(path).c_str()); }

uint64_t random_word() {
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ GetCurrentProcessId() ^ GetTickCount64();
}

}  // namespace file_backend
}  // namespace mrx
