#include "update/report.h"

#include <chrono>
#include <cstdio>

#include "files/paths.h"
#include "files/safe_file.h"
#include "files/text_bytes.h"

namespace mrx {

namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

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
  stamp.report_line = "report: " + escaped_name(stamp.path);
  return stamp;
}

namespace {

// Why nothing can be written into folder, as far as can be told beforehand.
std::optional<std::string> folder_problem(const std::string& path) {
  const std::string folder = path_folder(path);
  std::string why;
  switch (path_type(folder.empty() ? std::string(".") : folder, &why)) {
    case PathType::folder:
      return std::nullopt;
    case PathType::none:
      return "the report folder does not exist";
    case PathType::unknown:
      return why.insert(0, "the report folder cannot be reached: ");
    default:
      return "the report folder is not a folder";
  }
}

}  // namespace

std::optional<std::string> write_report(const std::string& path,
                                        const std::vector<std::string>& lines) {
  if (auto problem = folder_problem(path)) return problem;
  if (auto taken = resolve_write_target(path).error) return taken->reason;
  SafeFile file;
  if (auto error = file.create(path)) return "cannot create a file in the report folder: " + error->reason;
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += kLineEnd;
    if (text.size() >= (1u << 16)) {
      if (auto error = file.write(text)) return error->reason;
      text.clear();
    }
  }
  if (auto error = file.write(text)) return error->reason;
  if (auto error = file.commit()) return error->reason;
  return std::nullopt;
}

std::optional<std::string> reserve_report_name(ReportStamp& stamp) {
  if (auto problem = folder_problem(stamp.path)) return problem;
  const std::string base = stamp.path.substr(0, stamp.path.size() - 4);  // without ".txt"
  for (int n = 1; n <= 100; ++n) {
    const std::string path = n == 1 ? stamp.path : base + "-" + std::to_string(n) + ".txt";
    const auto error = reserve_file(path);
    if (!error) {
      stamp.path = path;
      stamp.report_line = "report: " + escaped_name(path);
      return std::nullopt;
    }
    if (!error->exists) return "cannot create " + path + ": " + error->reason;
  }
  return "every name for this second is taken";
}

std::string report_not_saved_line(const std::string& path, const std::string& reason) {
  return "report not saved: " + escaped_name(path) + ": " + reason;
}

ReportStamp save_report(std::vector<std::string>& log, const std::string& reportpath,
                        const UtcTime& t) {
  ReportStamp stamp = make_report_stamp(reportpath, t);
  stamp.error = reserve_report_name(stamp);
  const bool reserved = !stamp.error;
  log.push_back(stamp.date_line);
  log.push_back(stamp.report_line);
  if (reserved) stamp.error = write_report(stamp.path, log);
  if (stamp.error) {
    if (reserved) remove_file(stamp.path);
    log.push_back(report_not_saved_line(stamp.path, *stamp.error));
  }
  return stamp;
}

}  // namespace mrx
