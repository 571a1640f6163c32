#include "drvsetup/launcher.h"

#include <cstdio>

namespace mrx::drvsetup {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

SplitPath split_path(std::string_view path) {
  SplitPath out;
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    out.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  const auto last_sep = path.find_last_of("\\/");
  if (last_sep != std::string_view::npos) {
    out.folder = path.substr(0, last_sep + 1);
    path.remove_prefix(last_sep + 1);
  }
  const auto dot = path.find_last_of('.');
  if (dot != std::string_view::npos) {
    out.ext = path.substr(dot);
    path = path.substr(0, dot);
  }
  out.name = path;
  return out;
}

std::optional<std::string> folder_of(std::string_view path) {
  const SplitPath parts = split_path(path);
  // A folder that does not start at a root would make the installer's path
  // relative to whatever the current folder is.
  if (parts.folder.empty() || !is_separator(parts.folder.front())) return std::nullopt;
  std::string folder = parts.drive + parts.folder;
  if (!is_separator(folder.back())) folder += '\\';
  if (folder.size() >= kPathBuffer) return std::nullopt;
  return folder;
}

std::optional<std::string> installer_path(std::string_view own_path, bool windows64) {
  auto folder = folder_of(own_path);
  if (!folder) return std::nullopt;
  std::string path = *folder + (windows64 ? kInstaller64 : kInstaller32);
  if (path.size() >= kPathBuffer) return std::nullopt;
  return path;
}

std::string error_code_text(std::uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "Failed to install driver (ErrorCode = 0x%.8X).",
                static_cast<unsigned>(code));
  return text;
}

bool installer_succeeded(std::uint32_t code) { return code == 0x00000001 || code == 0x00000100; }

bool is_windows64(Platform& platform) {
  if (!platform.find_wow64_directory()) return false;
  if (platform.call_wow64_directory() == 0 &&
      platform.last_error() == kErrorCallNotImplemented) {
    return false;
  }
  // Any other failure still means the function is implemented: 64-bit.
  return true;
}

int run(Platform& platform, std::uint32_t wait_ms) {
  platform.restrict_dll_search();

  // The installer's path and working folder; nothing when the own path could
  // not be read whole or the installer's path would not fit.
  std::optional<std::string> installer;
  std::optional<std::string> folder;
  std::string own;
  const std::uint32_t own_length = platform.module_file_name(own);
  const bool windows64 = is_windows64(platform);
  if (own_length > 0 && own_length < kPathBuffer && own.size() == own_length) {
    installer = installer_path(own, windows64);
    if (installer) folder = folder_of(*installer);
  }

  platform.message_box(kNoticeText, kNoticeCaption, kNoticeStyle);

  int exit_code = 0;
  if (!installer || !folder ||
      !platform.create_process(*installer, kInstallerCommandLine, *folder)) {
    platform.message_box(kNotStartedText, kErrorCaption, kErrorStyle);
  } else {
    bool cancelled = false;
    while (platform.wait(wait_ms) == WaitResult::timed_out) {
      if (platform.message_box(kTimeoutText, kErrorCaption, kTimeoutStyle) != kIdRetry) {
        cancelled = true;  // the installer is left running
        break;
      }
    }
    if (!cancelled) {
      const std::uint32_t code = platform.exit_code();
      if (!installer_succeeded(code)) {
        platform.message_box(error_code_text(code), kErrorCaption, kErrorStyle);
        exit_code = 1;
      }
    }
  }
  platform.close_handles();
  return exit_code;
}

}  // namespace mrx::drvsetup
