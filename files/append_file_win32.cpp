#include <windows.h>

#include "files/append_file.h"
#include "files/paths.h"

namespace mrx {

namespace {

std::string last_error_text() {
  wchar_t* text = nullptr;
  const DWORD code = GetLastError();
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = text ? narrow(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool AppendFile::open(const std::string& path, std::string& error) {
  close();
  HANDLE h = CreateFileW(native_path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = last_error_text();
    return false;
  }
  handle_ = h;
  return true;
}

bool AppendFile::append(std::string_view text, std::string& error) {
  if (!handle_) {
    error = "not open";
    return false;
  }
  HANDLE h = static_cast<HANDLE>(handle_);
  while (!text.empty()) {
    const DWORD chunk = text.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) {
      error = last_error_text();
      return false;
    }
    text.remove_prefix(written);
  }
  if (!FlushFileBuffers(h)) {
    error = last_error_text();
    return false;
  }
  return true;
}

}  // namespace mrx
