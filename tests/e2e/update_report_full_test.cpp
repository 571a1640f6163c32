// The report writer on a file system that refuses to grow the file, as a
// full disk does (the file size limit of the process stands in for it).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "update/report.h"

namespace mrx {
namespace {

namespace fs = std::filesystem;

class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);  // a failing write, not a signal
    rlimit now = old_;
    now.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~SizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(ReportOnFullDisk, FailsWithReasonAndKeepsTheEarlierFile) {
  const fs::path dir =
      fs::temp_directory_path() / ("mrx_report_full_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "fwupdate_2024_03_07_09_05_03.txt").string();
  ASSERT_EQ(write_report(path, {"earlier report"}), std::nullopt);

  // A 57,000-line log does not fit in 4 KiB.
  std::vector<std::string> log(57000, "erase_flash 5 ok");
  std::optional<std::string> error;
  {
    SizeLimit limit(4096);
    error = write_report(path, log);
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "File too large");
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(split_lines(s.str()), std::vector<std::string>{"earlier report"});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // The log line the caller appends.
  std::vector<std::string> lines{"done: update successful"};
  {
    SizeLimit limit(0);
    save_report(lines, dir.string(), {2024, 3, 7, 9, 5, 4});
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].rfind("report not saved: " + (dir / "fwupdate_2024_03_07_09_05_04.txt").string() +
                               ": ",
                           0),
            0u)
      << lines[3];
  EXPECT_FALSE(fs::exists(dir / "fwupdate_2024_03_07_09_05_04.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mrx
