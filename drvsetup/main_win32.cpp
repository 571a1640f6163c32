// drvsetup.exe: the launcher over the Windows ANSI functions.
#include <windows.h>

#include <exception>

#include "drvsetup/launcher.h"

namespace {

using mrx::drvsetup::kPathBuffer;
using mrx::drvsetup::WaitResult;

class Win32Platform final : public mrx::drvsetup::Platform {
 public:
  ~Win32Platform() override { close_handles(); }

  void restrict_dll_search() override {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (!kernel32) return;
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
    if (auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")))) {
      set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else if (auto set_dir = reinterpret_cast<SetDllDirectoryFn>(
                   reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDllDirectoryA")))) {
      // Older Windows: at least take the current folder out of the search.
      set_dir("");
    }
  }

  std::uint32_t module_file_name(std::string& path) override {
    char buffer[kPathBuffer] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, kPathBuffer);
    // A truncated path fills the buffer (without a NUL on older Windows).
    if (n > 0 && n < kPathBuffer) path.assign(buffer, n);
    return n;
  }

  bool find_wow64_directory() override {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (!kernel32) return false;
    wow64_directory_ = reinterpret_cast<Wow64DirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetSystemWow64DirectoryA")));
    return wow64_directory_ != nullptr;
  }

  std::uint32_t call_wow64_directory() override {
    if (!wow64_directory_) return 0;
    char buffer[kPathBuffer] = {};
    return wow64_directory_(buffer, kPathBuffer);
  }

  std::uint32_t last_error() override { return GetLastError(); }

  int message_box(const std::string& text, const char* caption, unsigned style) override {
    return MessageBoxA(nullptr, text.c_str(), caption, style);
  }

  bool create_process(const std::string& application, const std::string& command_line,
                      const std::string& folder) override {
    // CreateProcess may write into the command line, so it gets a copy.
    std::string line = command_line;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
      return false;
    }
    process_ = info.hProcess;
    thread_ = info.hThread;
    return true;
  }

  WaitResult wait(std::uint32_t ms) override {
    switch (WaitForSingleObject(process_, ms)) {
      case WAIT_OBJECT_0: return WaitResult::ended;
      case WAIT_TIMEOUT: return WaitResult::timed_out;
      default: return WaitResult::failed;
    }
  }

  std::uint32_t exit_code() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return 0;
    return code;
  }

  void close_handles() override {
    if (process_) CloseHandle(process_);
    if (thread_) CloseHandle(thread_);
    process_ = nullptr;
    thread_ = nullptr;
  }

 private:
  using Wow64DirectoryFn = UINT(WINAPI*)(LPSTR, UINT);
  Wow64DirectoryFn wow64_directory_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace

// The installer's wait. The test build drvsetup_shortwait.exe sets a few
// seconds, so that the wine test of the time-out box need not sit out 60 s.
#ifndef MRX_DRVSETUP_WAIT_MS
#define MRX_DRVSETUP_WAIT_MS mrx::drvsetup::kWaitMs
#endif

// The command line is ignored.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // No exception ends the program uncaught: an error box and exit code 2.
  try {
    Win32Platform platform;
    return mrx::drvsetup::run(platform, MRX_DRVSETUP_WAIT_MS);
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, e.what(), "drvsetup", MB_OK | MB_ICONERROR);
  } catch (...) {
    MessageBoxA(nullptr, "unexpected error", "drvsetup", MB_OK | MB_ICONERROR);
  }
  return 2;
}
