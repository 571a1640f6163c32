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
  std::optional<std::string> error;  // set by save_report when nothing was saved
};

// "fwupdate_2024_03_07_09_05_03.txt"
std::string report_file_name(const UtcTime& t);
ReportStamp make_report_stamp(const std::string& reportpath, const UtcTime& t);

// Writes the lines, one per text line, to a temporary file in the same
// folder (made exclusively, never through a link) and renames it to path.
// Returns nothing on success, otherwise the reason (the folder is missing or
// is a file, access is denied, the disk is full, the rename failed); no
// temporary file is left behind then. The folder is not created.
std::optional<std::string> write_report(const std::string& path,
                                        const std::vector<std::string>& lines);

// Reserves the stamp's file name for this report alone: the file is created
// empty, only if no file of that name exists. A name that is taken (another
// update finished in the same second) becomes the same name with "-2", "-3"
// ... before ".txt"; stamp.path and stamp.report_line follow it. Returns the
// reason when no name could be had.
std::optional<std::string> reserve_report_name(ReportStamp& stamp);

// The log line for a report that could not be written.
std::string report_not_saved_line(const std::string& path, const std::string& reason);

// The whole of SaveToFile over a log held as lines: reserves the report's
// name, appends the two stamp lines, writes the log (with them) to that name
// and, when that fails, removes the reserved name and appends the
// report_not_saved_line. Returns the stamp, with the reason in error when
// nothing was saved.
ReportStamp save_report(std::vector<std::string>& log, const std::string& reportpath,
                        const UtcTime& t);

}  // namespace mrx
