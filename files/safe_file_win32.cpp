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

Entry inspect(const std::string& path) {
  Entry entry;
  const std::wstring name = native_path(path);
  const DWORD attrs = GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) entry.error = from_last_error(err);
    return entry;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = Kind::folder;
    return entry;
  }
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A symbolic link is followed; other reparse points (a cloud file, a
    // deduplicated one) are files of their own.
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(name.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      if (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
        entry.kind = Kind::link;
        return entry;
      }
    }
  }
  // A device name ("NUL", "COM5") has attributes too: only a disk file is regular.
  HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type != FILE_TYPE_DISK) {
      entry.kind = Kind::other;
      return entry;
    }
  }
  entry.kind = Kind::regular;
  entry.read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  return entry;
}

std::optional<FileError> read_link(const std::string& path, std::string& text) {
  // Where the link leads in the end, as a full path; a link to nothing is
  // refused rather than guessed at.
  HANDLE h = CreateFileW(native_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
      return FileError{true, "a link that leads to no file"};
    return from_last_error(err);
  }
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= final_path.size()) {
    final_path.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= final_path.size()) return from_last_error(err);
  final_path.resize(n);
  text = narrow(plain_path(final_path));
  return std::nullopt;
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
  if (!MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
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
