// Windows backend of the safe file writer.
#include <windows.h>

#include <random>
#include <string>

#include "files/safe_file.h"

namespace mrx {

namespace {

// Paths are 8-bit text in the system code page.
std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int len = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(len), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), len);
  return out;
}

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

Entry inspect(const std::string& path) {
  Entry entry;
  const DWORD attrs = GetFileAttributesW(wide(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) entry.error = from_last_error(err);
    return entry;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = Kind::folder;
  } else {
    entry.kind = Kind::regular;
    entry.read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  }
  return entry;
}

std::optional<FileError> read_link(const std::string&, std::string&) {
  return FileError{false, "links are not followed here"};
}

bool is_absolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'));
}

std::optional<FileError> sync(intptr_t handle) {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return from_last_error(GetLastError());
  return std::nullopt;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH has flushed the rename already.
std::optional<FileError> sync_folder(const std::string&) { return std::nullopt; }

std::optional<FileError> create_new(const std::string& path, intptr_t& handle) {
  // CREATE_NEW fails on any existing name, a link included.
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
  const DWORD attrs = GetFileAttributesW(wide(to).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    return FileError{true, "a folder of that name is in the way"};
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return from_last_error(GetLastError());
  return std::nullopt;
}

void remove(const std::string& path) { DeleteFileW(wide(path).c_str()); }

uint64_t random_word() {
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ GetCurrentProcessId() ^ GetTickCount64();
}

}  // namespace file_backend
}  // namespace mrx
