// The settings as values a user reads and writes (keywords, numbers in the
// unit in effect, "off"), their checks, and the settings file: a JSON object
// with the format name and version, the instrument's identity, the UTC time
// of saving and the 24 settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/safe_file.h"
#include "settings/commands.h"

namespace mrx {

inline constexpr const char* kSettingsFormat = "mrx5-settings";
inline constexpr int kSettingsVersion = 1;
inline constexpr size_t kMaxSettingsFile = 1 << 20;

// A value as given: a word ("feet", "off") or a number.
struct UserValue {
  bool is_number = false;
  bool integer = false;  // a number written without a fraction
  bool other = false;    // neither a word nor a number (a file's null, list or object)
  double number = 0;
  std::string text;
};
// The command line's VALUE: a number when it reads as one, else a word.
UserValue user_value_from_text(std::string_view text);

// Checks a value of a field against the units in `units` (its unit fields)
// and gives the window's value (entry index or spinner position). On a bad
// value: false and a message naming the setting and the allowed values.
bool parse_user_value(int field, const UserValue& value, const SettingsRecord& units,
                      int32_t& out, std::string& error);
// "feet", "off", "3300", "2.5", "1.2", "120".
std::string user_value_text(int field, const SettingsValues& values);
// What the window shows: "3300 ft", "2.5 mps", "toff/C", "WGS1984", "0073".
std::string shown_text(int field, const SettingsValues& values);
// The allowed values, for messages: "off or -400..3300 ft in steps of 100".
std::string allowed_values(int field, const SettingsRecord& units);

// The units of a values array as a record (its first five fields).
SettingsRecord units_of(const SettingsValues& values);

// The 24 settings as a JSON object (keys the field names), compact or indented.
std::string settings_json(const SettingsValues& values, int indent = -1);

struct SettingsFile {
  SettingsValues values{};
  std::string sn, vr;  // the instrument's "sn" and "vr" replies
  std::string saved;   // UTC, "2026-12-24T04:44:55Z"
};

std::string settings_file_text(const SettingsFile& file);
// Reads and checks a whole file's text: false with a message naming the
// line (for bad JSON) or the setting.
bool parse_settings_file(std::string_view text, SettingsFile& out, std::string& error);
// Written to a temporary name beside path and renamed into place.
bool write_settings_file(const std::string& path, const SettingsFile& file, std::string& error);
// A regular file only (a FIFO, a device or a folder is refused before
// anything is read), at most kMaxSettingsFile bytes.
bool read_settings_file(const std::string& path, SettingsFile& out, std::string& error);

// A settings file saved in two steps, so that the target is checked before
// the instrument is asked anything: begin() makes the temporary file beside
// the target (refusing an empty name, a missing folder, a target that is
// not a regular file or is read-only); finish() writes the file, if it
// reads back as it was meant, and renames it into place. Destroyed
// unfinished, it leaves nothing behind.
class SettingsFileWriter {
 public:
  bool begin(const std::string& path, std::string& error);
  bool finish(const SettingsFile& file, std::string& error);

 private:
  SafeFile file_;
  std::string path_;
};

// The UTC time now as "YYYY-MM-DDThh:mm:ssZ".
std::string utc_timestamp();

}  // namespace mrx
