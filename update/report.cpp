#include "update/report.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "loadfile/paths.h"

namespace mrx {

namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

std::string errno_text(int err) {
  if (err == 0) return "write error";
  return std::strerror(err);
}

}  // namespace

UtcTime utc_from_unix(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds tp{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  UtcTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(hms.hours().count());
  t.minute = static_cast<int>(hms.minutes().count());
  t.second = static_cast<int>(hms.seconds().count());
  return t;
}

UtcTime utc_now() {
  using namespace std::chrono;
  const auto now = floor<std::chrono::seconds>(system_clock::now());
  return utc_from_unix(now.time_since_epoch().count());
}

std::string report_file_name(const UtcTime& t) {
  char name[96];
  std::snprintf(name, sizeof name, "fwupdate_%04d_%02d_%02d_%02d_%02d_%02d.txt", t.year,
                t.month, t.day, t.hour, t.minute, t.second);
  return name;
}

ReportStamp make_report_stamp(const std::string& reportpath, const UtcTime& t) {
  char date[96];
  std::snprintf(date, sizeof date, "date: UTC %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  ReportStamp stamp;
  stamp.date_line = date;
  stamp.path = reportpath + kPathSeparator + report_file_name(t);
  stamp.report_line = "report: " + stamp.path;
  return stamp;
}

std::optional<std::string> write_report(const std::string& path,
                                        const std::vector<std::string>& lines) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) return "the report folder does not exist";
  if (fs::is_directory(target, ec)) return "a folder of that name is in the way";

  // A name of its own in the same folder, so the rename stays on one file
  // system and a reader never sees half a report.
  const std::string temp = path + ".tmp";
  errno = 0;
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return "cannot create " + temp + ": " + errno_text(errno);

  std::optional<std::string> error;
  const size_t end_len = std::strlen(kLineEnd);
  for (const std::string& line : lines) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() ||
        std::fwrite(kLineEnd, 1, end_len, f) != end_len) {
      error = errno_text(errno);
      break;
    }
  }
  if (!error) {
    errno = 0;
    if (std::fflush(f) != 0 || std::ferror(f)) error = errno_text(errno);
  }
  errno = 0;
  if (std::fclose(f) != 0 && !error) error = errno_text(errno);
  if (!error) {
    fs::rename(temp, target, ec);
    if (ec) error = "rename failed: " + ec.message();
  }
  if (error) fs::remove(temp, ec);
  return error;
}

std::string report_not_saved_line(const std::string& path, const std::string& reason) {
  return "report not saved: " + path + ": " + reason;
}

ReportStamp save_report(std::vector<std::string>& log, const std::string& reportpath,
                        const UtcTime& t) {
  ReportStamp stamp = make_report_stamp(reportpath, t);
  log.push_back(stamp.date_line);
  log.push_back(stamp.report_line);
  if (auto error = write_report(stamp.path, log)) {
    log.push_back(report_not_saved_line(stamp.path, *error));
  }
  return stamp;
}

}  // namespace mrx
