// Regular files on Windows: CreateFileW on the native path, then the handle
// must be a disk file and not a folder.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "files/paths.h"
#include "files/regular_file.h"

namespace mrx {

std::FILE* open_regular_file(const std::string& path, std::string& error) {
  // Backup semantics so that a folder opens too and is named as such.
  HANDLE h = CreateFileW(native_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    error = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? "No such file or directory"
            : e == ERROR_ACCESS_DENIED                             ? "Permission denied"
                                                                   : "cannot be opened";
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    error = "is not a regular file (a pipe or a device)";
    CloseHandle(h);
    return nullptr;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = "is a directory";
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    error = "cannot be opened";
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    error = "cannot be opened";
    _close(fd);  // closes the handle too
  }
  return file;
}

}  // namespace mrx
