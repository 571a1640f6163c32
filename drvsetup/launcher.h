// drvsetup: starts the driver package installer that matches the width of
// Windows (DPInst_x64.exe or DPInst_x86.exe, from drvsetup's own folder),
// waits for it and tells the outcome in message boxes.
//
// The logic runs over the small Platform interface below, so that it builds
// and is tested on any host; main_win32.cpp implements it with the Windows
// ANSI functions. No Windows header is needed here: the few constants are
// spelled out with the values Windows gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mrx::drvsetup {

// Every path buffer holds this many characters, terminating NUL included.
inline constexpr std::size_t kPathBuffer = 260;

// The installer's wait, and again after each Retry.
inline constexpr std::uint32_t kWaitMs = 60000;

// Message box flags and answers (winuser.h values).
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbRetryCancel = 0x5;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbTaskModal = 0x2000;
inline constexpr unsigned kMbTopmost = 0x40000;
inline constexpr int kIdRetry = 4;

inline constexpr std::uint32_t kErrorCallNotImplemented = 120;

inline constexpr unsigned kNoticeStyle = kMbOk | kMbIconInformation | kMbTopmost | kMbTaskModal;
inline constexpr unsigned kErrorStyle = kMbOk | kMbIconWarning | kMbTopmost | kMbTaskModal;
inline constexpr unsigned kTimeoutStyle =
    kMbRetryCancel | kMbIconWarning | kMbTopmost | kMbTaskModal;

inline constexpr const char* kNoticeCaption = "Driver installation";
inline constexpr const char* kErrorCaption = "Driver installation error";
inline constexpr const char* kNoticeText =
    "You may get the information that the driver is unsigned.\n"
    "The message appears when the driver is not signed by Microsoft.\n"
    "In order to install the driver, please click on \"Continue Anyway\"";
inline constexpr const char* kNotStartedText =
    "Failed to install driver. Driver installer could not be started.";
inline constexpr const char* kTimeoutText =
    "Failed to install driver (Timeout occurred).\n"
    "Normally this only occurs when the \"found new hardware\" wizard is active.\n"
    " In this case please close the \"found new hardware\" dialog and click on \"Retry\".";
inline constexpr const char* kInstallerCommandLine = "/se";
inline constexpr const char* kInstaller64 = "DPInst_x64.exe";
inline constexpr const char* kInstaller32 = "DPInst_x86.exe";

enum class WaitResult { ended, timed_out, failed };

// The operations drvsetup needs of Windows. The started installer's process
// and thread handles are kept by the platform between create_process and
// close_handles.
class Platform {
 public:
  virtual ~Platform() = default;

  // Limits where DLLs are loaded from to System32 (SetDefaultDllDirectories
  // where Windows has it). drvsetup runs elevated, often from a download
  // folder that may hold planted DLLs; this runs before anything else.
  virtual void restrict_dll_search() = 0;

  // GetModuleFileNameA into a kPathBuffer buffer: its result (0 on failure,
  // kPathBuffer when the path was truncated) and the text written.
  virtual std::uint32_t module_file_name(std::string& path) = 0;

  // GetModuleHandleA("kernel32.dll") and GetProcAddress for
  // GetSystemWow64DirectoryA: whether it is there.
  virtual bool find_wow64_directory() = 0;
  // Calls the found GetSystemWow64DirectoryA with a kPathBuffer buffer.
  virtual std::uint32_t call_wow64_directory() = 0;
  virtual std::uint32_t last_error() = 0;

  // MessageBoxA with no owner window; returns the button chosen.
  virtual int message_box(const std::string& text, const char* caption, unsigned style) = 0;

  // CreateProcessA(application, command_line, no inherited handles, no
  // flags, the caller's environment, folder, zeroed start-up record).
  virtual bool create_process(const std::string& application, const std::string& command_line,
                              const std::string& folder) = 0;
  // WaitForSingleObject on the started process.
  virtual WaitResult wait(std::uint32_t ms) = 0;
  // GetExitCodeProcess; 0 when it cannot be read (which counts as failure).
  virtual std::uint32_t exit_code() = 0;
  // CloseHandle on the process and thread handles, when there are any.
  virtual void close_handles() = 0;
};

// A path split as the C runtime's _splitpath does: drive "X:" when the path
// begins with a letter and a colon, folder up to and including the last '\'
// or '/', name, and extension from the last '.' of the rest.
struct SplitPath {
  std::string drive;
  std::string folder;
  std::string name;
  std::string ext;
};
SplitPath split_path(std::string_view path);

// Drive and folder joined again, with a '\' added when the folder does not
// end with '\' or '/'. Nothing when the folder is not absolute (it must begin
// with a separator) or the result would not fit in kPathBuffer.
std::optional<std::string> folder_of(std::string_view path);

// The installer's full path for the program at `own_path`, or nothing when
// it would not fit in kPathBuffer.
std::optional<std::string> installer_path(std::string_view own_path, bool windows64);

// The error box text for an installer exit code.
std::string error_code_text(std::uint32_t code);

// Whether the installer's exit code means the driver was installed.
bool installer_succeeded(std::uint32_t code);

// Whether Windows is 64-bit, by the GetSystemWow64DirectoryA test.
bool is_windows64(Platform& platform);

// One run of drvsetup; returns its exit code. `wait_ms` is the length of each
// wait for the installer.
int run(Platform& platform, std::uint32_t wait_ms = kWaitMs);

}  // namespace mrx::drvsetup
