#include "drvsetup/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace mrx::drvsetup {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Box {
  std::string text;
  std::string caption;
  unsigned style;
  bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* os) {
  *os << "{\"" << box.text << "\", \"" << box.caption << "\", 0x" << std::hex << box.style
      << std::dec << "}";
}

// A scripted Windows: what each call returns is set up front, every call is
// logged in order.
class FakePlatform : public Platform {
 public:
  std::string own_path = "C:\\Program Files\\MRX5\\drvsetup.exe";
  std::uint32_t own_result = 0;  // 0: the length of own_path
  bool has_wow64 = true;
  std::uint32_t wow64_result = 18;
  std::uint32_t error = 0;
  bool starts = true;
  std::deque<WaitResult> waits;  // then: ended
  std::deque<int> answers;       // timeout box answers; then: Cancel
  std::uint32_t code = 1;

  std::vector<std::string> calls;
  std::vector<Box> boxes;
  std::vector<std::uint32_t> wait_times;
  std::string application, command_line, folder;

  void restrict_dll_search() override { calls.push_back("restrict_dll_search"); }
  std::uint32_t module_file_name(std::string& path) override {
    calls.push_back("module_file_name");
    const auto n = own_result ? own_result : static_cast<std::uint32_t>(own_path.size());
    if (n > 0 && n < kPathBuffer) path = own_path;
    return n;
  }
  bool find_wow64_directory() override {
    calls.push_back("find_wow64_directory");
    return has_wow64;
  }
  std::uint32_t call_wow64_directory() override {
    calls.push_back("call_wow64_directory");
    return wow64_result;
  }
  std::uint32_t last_error() override {
    calls.push_back("last_error");
    return error;
  }
  int message_box(const std::string& text, const char* caption, unsigned style) override {
    calls.push_back("message_box");
    boxes.push_back({text, caption, style});
    if (style != kTimeoutStyle) return 1;  // IDOK
    if (answers.empty()) return 2;         // IDCANCEL
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool create_process(const std::string& app, const std::string& line,
                      const std::string& dir) override {
    calls.push_back("create_process");
    application = app;
    command_line = line;
    folder = dir;
    return starts;
  }
  WaitResult wait(std::uint32_t ms) override {
    calls.push_back("wait");
    wait_times.push_back(ms);
    if (waits.empty()) return WaitResult::ended;
    const WaitResult result = waits.front();
    waits.pop_front();
    return result;
  }
  std::uint32_t exit_code() override {
    calls.push_back("exit_code");
    return code;
  }
  void close_handles() override { calls.push_back("close_handles"); }
};

const Box kNotice{kNoticeText, "Driver installation", 0x42040};     // OK, information
const Box kNotStarted{kNotStartedText, "Driver installation error", 0x42030};  // OK, warning
const Box kTimeout{kTimeoutText, "Driver installation error", 0x42035};  // Retry/Cancel, warning

Box error_box(const char* text) { return {text, "Driver installation error", 0x42030}; }

TEST(DrvsetupSplitPath, DriveNetworkAndSlashFolders) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"C:\\Program Files\\MRX5\\drvsetup.exe", "C:", "\\Program Files\\MRX5\\", "drvsetup", ".exe"},
      {"\\\\server\\share\\drivers\\drvsetup.exe", "", "\\\\server\\share\\drivers\\", "drvsetup", ".exe"},
      {"d:/tools/usb/drvsetup.exe", "d:", "/tools/usb/", "drvsetup", ".exe"},
      {"C:\\mixed/sep\\drv.setup.exe", "C:", "\\mixed/sep\\", "drv.setup", ".exe"},
      {"C:\\folder.d\\drvsetup", "C:", "\\folder.d\\", "drvsetup", ""},
      {"C:drvsetup.exe", "C:", "", "drvsetup", ".exe"},
      {"drvsetup.exe", "", "", "drvsetup", ".exe"},
      {"1:\\x\\y.exe", "", "1:\\x\\", "y", ".exe"},
      {"C:\\", "C:", "\\", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SplitPath parts = split_path(c.path);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.ext, c.ext);
  }
}

TEST(DrvsetupSplitPath, FolderJoinsDriveAndFolderOnlyForRootedPaths) {
  struct Case {
    const char* path;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"C:\\Program Files\\MRX5\\drvsetup.exe", "C:\\Program Files\\MRX5\\"},
      {"C:\\drvsetup.exe", "C:\\"},
      {"\\\\server\\share\\drivers\\drvsetup.exe", "\\\\server\\share\\drivers\\"},
      {"\\\\?\\C:\\long\\drvsetup.exe", "\\\\?\\C:\\long\\"},
      {"d:/tools/usb/drvsetup.exe", "d:/tools/usb/"},
      {"C:\\a\\b/drvsetup.exe", "C:\\a\\b/"},
      // Relative: the installer would be looked for in the current folder.
      {"C:drvsetup.exe", std::nullopt},
      {"tools\\drvsetup.exe", std::nullopt},
      {"drvsetup.exe", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder_of(c.path), c.folder);
  }
}

TEST(DrvsetupSplitPath, InstallerPathMustFitThePathBuffer) {
  // "C:" + "\" + padding + "\" so that the folder is `length` characters long.
  auto folder_of_length = [](std::size_t length) {
    return "C:\\" + std::string(length - 4, 'd') + "\\";
  };
  const std::string installer = kInstaller64;  // both names are 14 characters
  const std::size_t longest_folder = kPathBuffer - 1 - installer.size();

  auto fits = installer_path(folder_of_length(longest_folder) + "drvsetup.exe", true);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->size(), kPathBuffer - 1);
  EXPECT_EQ(*fits, folder_of_length(longest_folder) + "DPInst_x64.exe");
  EXPECT_EQ(installer_path(folder_of_length(longest_folder + 1) + "drvsetup.exe", false),
            std::nullopt);
  EXPECT_EQ(installer_path("C:\\MRX5\\drvsetup.exe", false), "C:\\MRX5\\DPInst_x86.exe");
  EXPECT_EQ(installer_path(std::string(400, '\\'), true), std::nullopt);
}

TEST(DrvsetupWidth, Wow64DirectoryTellsTheWidth) {
  struct Case {
    const char* name;
    bool found;
    std::uint32_t result;
    std::uint32_t error;
    bool windows64;
  };
  const Case cases[] = {
      {"function missing", false, 0, 0, false},
      {"not implemented", true, 0, kErrorCallNotImplemented, false},
      {"other failure", true, 0, 5, true},
      {"works", true, 20, 0, true},
      {"works, stale error 120", true, 20, kErrorCallNotImplemented, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.has_wow64 = c.found;
    platform.wow64_result = c.result;
    platform.error = c.error;
    EXPECT_EQ(is_windows64(platform), c.windows64);
    if (!c.found) {
      EXPECT_THAT(platform.calls, ElementsAre("find_wow64_directory"));
    }
  }
}

TEST(DrvsetupRun, InstallerExitCodes) {
  struct Case {
    std::uint32_t code;
    int exit_code;
    const char* error_text;  // nullptr: no error box
  };
  const Case cases[] = {
      {0x00000001, 0, nullptr},
      {0x00000100, 0, nullptr},
      {0x00000000, 1, "Failed to install driver (ErrorCode = 0x00000000)."},
      {0x40000001, 1, "Failed to install driver (ErrorCode = 0x40000001)."},
      {0x00000101, 1, "Failed to install driver (ErrorCode = 0x00000101)."},
      {0x00000002, 1, "Failed to install driver (ErrorCode = 0x00000002)."},
      {0x80010000, 1, "Failed to install driver (ErrorCode = 0x80010000)."},
      {0xC00000FE, 1, "Failed to install driver (ErrorCode = 0xC00000FE)."},
      {0xFFFFFFFF, 1, "Failed to install driver (ErrorCode = 0xFFFFFFFF)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakePlatform platform;
    platform.code = c.code;
    EXPECT_EQ(run(platform), c.exit_code);
    std::vector<Box> expected{kNotice};
    if (c.error_text) expected.push_back(error_box(c.error_text));
    EXPECT_THAT(platform.boxes, ElementsAreArray(expected));
    EXPECT_EQ(platform.calls.back(), "close_handles");
  }
}

TEST(DrvsetupRun, StartsTheMatchingInstallerFromItsOwnFolder) {
  struct Case {
    const char* name;
    std::string own_path;
    std::uint32_t wow64_result;
    std::uint32_t error;
    const char* application;
    const char* folder;
  };
  const Case cases[] = {
      {"64-bit", "C:\\Program Files\\MRX5\\drvsetup.exe", 18, 0,
       "C:\\Program Files\\MRX5\\DPInst_x64.exe", "C:\\Program Files\\MRX5\\"},
      {"32-bit", "C:\\Program Files\\MRX5\\drvsetup.exe", 0, kErrorCallNotImplemented,
       "C:\\Program Files\\MRX5\\DPInst_x86.exe", "C:\\Program Files\\MRX5\\"},
      {"network folder", "\\\\server\\share\\mrx5\\drvsetup.exe", 18, 0,
       "\\\\server\\share\\mrx5\\DPInst_x64.exe", "\\\\server\\share\\mrx5\\"},
      {"slash folder", "E:/usb/drvsetup.exe", 0, kErrorCallNotImplemented,
       "E:/usb/DPInst_x86.exe", "E:/usb/"},
      {"drive root", "D:\\drvsetup.exe", 18, 0, "D:\\DPInst_x64.exe", "D:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.own_path = c.own_path;
    platform.wow64_result = c.wow64_result;
    platform.error = c.error;
    EXPECT_EQ(run(platform), 0);
    EXPECT_EQ(platform.application, c.application);
    EXPECT_EQ(platform.command_line, "/se");
    EXPECT_EQ(platform.folder, c.folder);
    EXPECT_THAT(platform.boxes, ElementsAre(kNotice));
    std::vector<std::string> calls{"restrict_dll_search", "module_file_name",
                                   "find_wow64_directory", "call_wow64_directory"};
    if (c.wow64_result == 0) calls.push_back("last_error");  // only after a failed call
    calls.insert(calls.end(),
                 {"message_box", "create_process", "wait", "exit_code", "close_handles"});
    EXPECT_EQ(platform.calls, calls);
    EXPECT_THAT(platform.wait_times, ElementsAre(kWaitMs));
  }
}

TEST(DrvsetupRun, NotStartedAfterTheNoticeWithExitCodeZero) {
  const std::string deep_folder = "C:\\" + std::string(242, 'd') + "\\";  // 247 characters
  struct Case {
    const char* name;
    std::string own_path;
    std::uint32_t own_result;
    bool starts;
    bool tries_start;
  };
  const Case cases[] = {
      {"installer missing", "C:\\MRX5\\drvsetup.exe", 0, false, true},
      {"own path unreadable", "", 0, true, false},
      {"own path truncated", "C:\\MRX5\\drvsetup.exe", kPathBuffer, true, false},
      {"own path longer than the buffer", "C:\\MRX5\\drvsetup.exe", 4000, true, false},
      {"installer path too long", deep_folder + "drvsetup.exe", 0, true, false},
      {"own path relative", "drvsetup.exe", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.own_path = c.own_path;
    platform.own_result = c.own_result;
    platform.starts = c.starts;
    EXPECT_EQ(run(platform), 0);
    EXPECT_THAT(platform.boxes, ElementsAre(kNotice, kNotStarted));
    std::vector<std::string> tail{"message_box"};
    if (c.tries_start) tail.push_back("create_process");
    tail.insert(tail.end(), {"message_box", "close_handles"});
    EXPECT_THAT(std::vector<std::string>(platform.calls.end() - tail.size(), platform.calls.end()),
                ElementsAreArray(tail));
    EXPECT_EQ(platform.calls.front(), "restrict_dll_search");
  }
}

TEST(DrvsetupRun, TimeoutRetryWaitsAgainCancelLeavesTheInstaller) {
  struct Case {
    const char* name;
    std::deque<WaitResult> waits;
    std::deque<int> answers;
    std::uint32_t code;
    int exit_code;
    std::size_t timeout_boxes;
    std::size_t waits_made;
    bool reads_code;
  };
  const Case cases[] = {
      {"retry, then ends", {WaitResult::timed_out}, {kIdRetry}, 0x100, 0, 1, 2, true},
      {"retry twice, then fails",
       {WaitResult::timed_out, WaitResult::timed_out}, {kIdRetry, kIdRetry}, 0x101, 1, 2, 3, true},
      {"cancel", {WaitResult::timed_out}, {2}, 0x103, 0, 1, 1, false},
      {"retry, then cancel",
       {WaitResult::timed_out, WaitResult::timed_out}, {kIdRetry, 2}, 0x103, 0, 2, 2, false},
      {"box could not be shown", {WaitResult::timed_out}, {0}, 0x103, 0, 1, 1, false},
      {"wait failed: the code is read", {WaitResult::failed}, {}, 0x103, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.waits = c.waits;
    platform.answers = c.answers;
    platform.code = c.code;
    EXPECT_EQ(run(platform, 7), c.exit_code);
    std::vector<Box> expected{kNotice};
    expected.insert(expected.end(), c.timeout_boxes, kTimeout);
    if (c.exit_code == 1) expected.push_back(error_box(error_code_text(c.code).c_str()));
    EXPECT_THAT(platform.boxes, ElementsAreArray(expected));
    // Every wait is for the whole given time, on the one started process.
    EXPECT_EQ(platform.wait_times, std::vector<std::uint32_t>(c.waits_made, 7u));
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "create_process"), 1);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "exit_code"),
              c.reads_code ? 1 : 0);
    EXPECT_EQ(platform.calls.back(), "close_handles");
  }
}

}  // namespace
}  // namespace mrx::drvsetup
