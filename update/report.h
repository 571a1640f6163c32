// The update report: the log of a successful update, saved under a name
// made from the UTC date and time. Toolkit-free; the window's SaveToFile
// and mrxcli both use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mrx {

// A calendar reading in UTC.
struct UtcTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since 1970-01-01 00:00:00 UTC to the calendar (proleptic Gregorian).
UtcTime utc_from_unix(int64_t seconds);
// The system clock's current time in UTC.
UtcTime utc_now();
// Where the report takes its time from; tests pass a fixed one.
using UtcSource = std::function<UtcTime()>;

// The two lines appended to the log and the file they name, all from one
// reading of the time.
struct ReportStamp {
  std::string date_line;    // "date: UTC 2024-03-07 09:05:03"
  std::string report_line;  // "report: " + path
  std::string path;         // reportpath + separator + file name
};

// "fwupdate_2024_03_07_09_05_03.txt"
std::string report_file_name(const UtcTime& t);
ReportStamp make_report_stamp(const std::string& reportpath, const UtcTime& t);

// Writes the lines, one per text line, to a temporary file in the same
// folder and renames it to path. Returns nothing on success, otherwise the
// reason (the folder is missing, the disk is full, the rename failed); no
// temporary file is left behind then. The folder is not created.
std::optional<std::string> write_report(const std::string& path,
                                        const std::vector<std::string>& lines);

// The log line for a report that could not be written.
std::string report_not_saved_line(const std::string& path, const std::string& reason);

// The whole of SaveToFile over a log held as lines: appends the two stamp
// lines, writes the log (with them) to the stamped path and, when that
// fails, appends the report_not_saved_line. Returns the stamp.
ReportStamp save_report(std::vector<std::string>& log, const std::string& reportpath,
                        const UtcTime& t);

}  // namespace mrx
