#include "update/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "loadfile/image.h"
#include "files/paths.h"

namespace mrx {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unique: other builds may run the same tests at the same time.
    dir_ = fs::temp_directory_path() /
           ("mrx_report_test_" + std::to_string(std::random_device{}()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST(UtcFromUnix, CalendarTable) {
  struct Case {
    int64_t seconds;
    UtcTime want;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {1709802303, {2024, 3, 7, 9, 5, 3}},     // the worked example
      {951782400, {2000, 2, 29, 0, 0, 0}},     // leap day of a century leap year
      {4107542399, {2100, 2, 28, 23, 59, 59}}, // 2100 is not a leap year
      {4107542400, {2100, 3, 1, 0, 0, 0}},
      {1798761599, {2026, 12, 31, 23, 59, 59}},
      {-1, {1969, 12, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    const UtcTime t = utc_from_unix(c.seconds);
    EXPECT_EQ(t.year, c.want.year) << c.seconds;
    EXPECT_EQ(t.month, c.want.month) << c.seconds;
    EXPECT_EQ(t.day, c.want.day) << c.seconds;
    EXPECT_EQ(t.hour, c.want.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.want.minute) << c.seconds;
    EXPECT_EQ(t.second, c.want.second) << c.seconds;
  }
}

TEST(UtcNow, IsAPlausibleCalendarReading) {
  const UtcTime t = utc_now();
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_LE(t.hour, 23);
}

TEST(UtcNow, IgnoresTheLocalTimeZone) {
  // 5 h 45 min east of UTC, so that local and UTC names always differ.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "NPT-5:45", 1);
  tzset();
  std::time_t before = 0, after = 1;
  std::string name, want_before, want_after, local;
  for (int tries = 0; tries < 3 && before != after; ++tries) {  // not across a second
    before = std::time(nullptr);
    name = report_file_name(utc_now());
    after = std::time(nullptr);
  }
  std::tm utc{}, loc{};
  gmtime_r(&before, &utc);
  localtime_r(&before, &loc);
  auto from_tm = [](const std::tm& t) {
    return report_file_name({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                             t.tm_sec});
  };
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(name, from_tm(utc));
  EXPECT_NE(name, from_tm(loc));
}

TEST(ReportStamp, NamesFileFromOneReading) {
  const UtcTime t{2024, 3, 7, 9, 5, 3};
  EXPECT_EQ(report_file_name(t), "fwupdate_2024_03_07_09_05_03.txt");
  const ReportStamp s = make_report_stamp("C:\\mrx\\report", t);
  EXPECT_EQ(s.date_line, "date: UTC 2024-03-07 09:05:03");
  const std::string path =
      std::string("C:\\mrx\\report") + kPathSeparator + "fwupdate_2024_03_07_09_05_03.txt";
  EXPECT_EQ(s.path, path);
  EXPECT_EQ(s.report_line, "report: " + path);
}

TEST(ReportStamp, EmptyFolderTextStillNamesTheFile) {
  const ReportStamp s = make_report_stamp("", {1999, 12, 31, 23, 59, 58});
  EXPECT_EQ(s.path, std::string(1, kPathSeparator) + "fwupdate_1999_12_31_23_59_58.txt");
}

TEST_F(ReportFolder, WritesLinesAndLeavesNoTemporary) {
  const std::string path = (dir_ / "r.txt").string();
  EXPECT_EQ(write_report(path, {"loadfile: a.srec", "", "done: update successful"}),
            std::nullopt);
  // Read back line by line as the Reports button does.
  EXPECT_EQ(split_lines(slurp(path)),
            (std::vector<std::string>{"loadfile: a.srec", "", "done: update successful"}));
  EXPECT_EQ(entries(), std::vector<fs::path>{"r.txt"});
}

TEST_F(ReportFolder, ReplacesAnEarlierFileOfTheSameName) {
  const std::string path = (dir_ / "r.txt").string();
  ASSERT_EQ(write_report(path, {"first", "second", "third"}), std::nullopt);
  ASSERT_EQ(write_report(path, {"new"}), std::nullopt);
  EXPECT_EQ(split_lines(slurp(path)), std::vector<std::string>{"new"});
}

TEST_F(ReportFolder, FailuresSayWhyAndLeaveNothingBehind) {
  fs::create_directories(dir_ / "taken.txt" / "inside");  // a folder holds the name
  std::ofstream(dir_ / "afile") << "x";                    // a file where the folder should be
  struct Case {
    fs::path path;
    const char* reason;
  };
  const Case cases[] = {
      {dir_ / "missing" / "r.txt", "the report folder does not exist"},
      {dir_ / "taken.txt", "a folder of that name is in the way"},
      {dir_ / "afile" / "r.txt", "the report folder is not a folder"},
  };
  for (const Case& c : cases) {
    const auto error = write_report(c.path.string(), {"x"});
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_EQ(*error, c.reason);
  }
  EXPECT_EQ(entries(), (std::vector<fs::path>{"afile", "taken.txt"}));
}

TEST_F(ReportFolder, ALinkInPlaceOfTheReportIsNeverFollowed) {
  // A link where the report goes, pointing at a loadfile: the loadfile stays.
  std::ofstream(dir_ / "fw.srec") << "S0 loadfile";
  const std::string name = "fwupdate_2024_03_07_09_05_03.txt";
  fs::create_symlink(dir_ / "fw.srec", dir_ / name);
  std::vector<std::string> log{"done: update successful"};
  const ReportStamp s = save_report(log, dir_.string(), {2024, 3, 7, 9, 5, 3});
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_EQ(fs::path(s.path).filename(), "fwupdate_2024_03_07_09_05_03-2.txt");
  EXPECT_EQ(slurp(dir_ / "fw.srec"), "S0 loadfile");
  EXPECT_TRUE(fs::is_symlink(dir_ / name));
}

TEST_F(ReportFolder, UpdatesInTheSameSecondKeepEveryReport) {
  const UtcTime t{2024, 3, 7, 9, 5, 3};
  std::vector<std::string> paths;
  for (const char* who : {"first", "second", "third"}) {
    std::vector<std::string> log{who};
    const ReportStamp s = save_report(log, dir_.string(), t);
    ASSERT_EQ(s.error, std::nullopt);
    EXPECT_EQ(log.back(), "report: " + s.path);  // the log names the file really written
    EXPECT_EQ(split_lines(slurp(s.path)).front(), who);
    paths.push_back(fs::path(s.path).filename().string());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"fwupdate_2024_03_07_09_05_03.txt",
                                             "fwupdate_2024_03_07_09_05_03-2.txt",
                                             "fwupdate_2024_03_07_09_05_03-3.txt"}));
  EXPECT_EQ(entries().size(), 3u);
}

TEST_F(ReportFolder, SaveReportAppendsStampAndSavesWholeLog) {
  std::vector<std::string> log{"loadfile: x.srec", "done: update successful"};
  const ReportStamp s = save_report(log, dir_.string(), {2024, 3, 7, 9, 5, 3});
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "date: UTC 2024-03-07 09:05:03");
  EXPECT_EQ(log[3], "report: " + s.path);
  EXPECT_EQ(fs::path(s.path).filename(), "fwupdate_2024_03_07_09_05_03.txt");
  // The saved file holds the "report: " line that names the file itself.
  EXPECT_EQ(split_lines(slurp(s.path)), log);
}

TEST_F(ReportFolder, SaveReportIntoMissingFolderAppendsReason) {
  std::vector<std::string> log{"done: update successful"};
  const std::string folder = (dir_ / "report").string();
  const ReportStamp s = save_report(log, folder, {2024, 3, 7, 9, 5, 3});
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3], "report not saved: " + s.path + ": the report folder does not exist");
  EXPECT_EQ(s.error, "the report folder does not exist");
  EXPECT_FALSE(fs::exists(folder));  // the folder is not created
}

}  // namespace
}  // namespace mrx
