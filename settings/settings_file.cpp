#include "settings/settings_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/regular_file.h"
#include "files/safe_file.h"
#include "files/text_bytes.h"

namespace mrx {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string format(const char* fmt, auto... args) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Text from the file for a message: control bytes escaped, cut short.
std::string shown(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string out = escaped_name(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  return out;
}

std::string join(Words words) {
  std::string out;
  for (auto w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

bool as_integer(const UserValue& v, int64_t& out) {
  if (!v.is_number || !v.integer || !(std::fabs(v.number) < 1e9)) return false;
  out = static_cast<int64_t>(v.number);
  return true;
}

// Tenths of a number on the 0.1 grid.
bool as_tenths(const UserValue& v, int64_t& out) {
  if (!v.is_number || !(std::fabs(v.number) < 1e8)) return false;
  const double x = v.number * 10;
  const double r = std::round(x);
  if (std::fabs(x - r) > 1e-6) return false;
  out = static_cast<int64_t>(r);
  return true;
}

// A number as a value in units of 1/scale: integers where the scale is 1,
// on the 0.1 grid otherwise.
bool as_scaled(const UserValue& v, int32_t scale, int64_t& out) {
  if (scale == 1) return as_integer(v, out);
  if (!as_tenths(v, out)) return false;
  out = out * scale / 10;
  return true;
}

ordered_json json_value(int f, const SettingsValues& values) {
  const SettingsRecord u = units_of(values);
  const int32_t p = values[static_cast<size_t>(f)];
  const Setting& s = setting(f);
  switch (s.control) {
    case Control::list: {
      const Words w = s.keywords;
      return p >= 0 && static_cast<size_t>(p) < w.size() ? std::string(w[static_cast<size_t>(p)])
                                                         : std::string("?");
    }
    case Control::code: return p;
    case Control::spinner: break;
  }
  if (s.reads_off && p == 0) return "off";
  const int32_t v = table_value(f, p, u);
  const UnitForm* form = unit_form(f, u);
  if (form && form->scale != 1) return static_cast<double>(v) / form->scale;
  return v;
}

UserValue user_value_from_json(const ordered_json& j) {
  UserValue v;
  if (j.is_string()) {
    v.text = j.get<std::string>();
  } else if (j.is_number()) {
    v.is_number = true;
    v.integer = j.is_number_integer();
    v.number = j.get<double>();
    v.text = j.dump();
  } else {
    v.other = true;
  }
  return v;
}

// The position of a spinner setting's number in the units of `u`, or -1.
int64_t spinner_position(int f, const UserValue& value, const SettingsRecord& u) {
  const UnitForm* form = unit_form(f, u);
  int64_t n = 0;
  if (form == nullptr || !as_scaled(value, form->scale, n)) return -1;
  if (form->table.empty()) return n;
  for (size_t i = 0; i < form->table.size(); ++i)
    if (form->table[i].value == n) return static_cast<int64_t>(i);
  return -1;
}

}  // namespace

SettingsRecord units_of(const SettingsValues& values) {
  SettingsRecord r = initial_record();
  for (int f = F_alt; f <= F_sog; ++f) r[f] = values[static_cast<size_t>(f)];
  return r;
}

UserValue user_value_from_text(std::string_view text) {
  UserValue v;
  v.text = std::string(text);
  // A number: optional sign, digits, optionally a point and digits.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0, point = 0, frac = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      (point ? frac : digits)++;
    } else if (text[i] == '.' && !point) {
      point = 1;
    } else {
      return v;
    }
  }
  if (digits == 0 || (point && frac == 0) || text.size() > 24) return v;
  v.is_number = true;
  v.integer = !point;
  v.number = std::strtod(v.text.c_str(), nullptr);
  return v;
}

std::string allowed_values(int f, const SettingsRecord& u) {
  const Setting& s = setting(f);
  if (s.control == Control::list) return join(s.keywords);
  if (s.control == Control::code) return format("%d..%d", s.minimum, s.maximum);
  const UnitForm* form = unit_form(f, u);
  if (form == nullptr) return "none without a unit";
  std::string text = s.reads_off ? "off or " : "";
  const int lo = spinner_min(f), hi = spinner_max(f, u);
  text += position_value(f, lo, u) + ".." + position_value(f, hi, u);
  if (*form->suffix) text += std::string(" ") + form->suffix;
  const int32_t step =
      form->table.empty() ? 1 : form->table[1].value - form->table[0].value;
  if (form->scale != 1)
    text += format(" in steps of %.1f", static_cast<double>(step) / form->scale);
  else if (step != 1)
    text += format(" in steps of %d", step);
  if (s.zero_text && !s.reads_off) text += std::string(" (0 is ") + s.zero_text + ")";
  return text;
}

bool parse_user_value(int f, const UserValue& value, const SettingsRecord& u, int32_t& out,
                      std::string& error) {
  const Setting& s = setting(f);
  auto refuse = [&] {
    const std::string given = value.is_number || !value.text.empty() ? shown(value.text) : "\"\"";
    error = std::string(s.name) + ": " +
            (value.other ? std::string("neither a word nor a number")
                         : "'" + given + "' is not allowed") +
            "; allowed: " + allowed_values(f, u);
    return false;
  };
  if (value.other) return refuse();
  if (!value.is_number) {
    if (s.control == Control::list) {
      for (size_t i = 0; i < s.keywords.size(); ++i)
        if (s.keywords[i] == value.text) {
          out = static_cast<int32_t>(i);
          return true;
        }
      return refuse();
    }
    if (!s.reads_off || value.text != "off") return refuse();
    out = 0;
    return true;
  }
  int64_t n = -1;
  switch (s.control) {
    case Control::list: return refuse();
    case Control::code:
      if (!as_integer(value, n) || value.text.find('-') != std::string::npos) return refuse();
      break;
    case Control::spinner: n = spinner_position(f, value, u); break;
  }
  const int64_t lo = s.control == Control::code ? s.minimum : spinner_min(f);
  const int64_t hi = s.control == Control::code ? s.maximum : spinner_max(f, u);
  if (n < lo || n > hi) return refuse();
  out = static_cast<int32_t>(n);
  return true;
}

std::string user_value_text(int f, const SettingsValues& values) {
  const ordered_json j = json_value(f, values);
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_float()) return format("%.1f", j.get<double>());
  return j.dump();
}

std::string shown_text(int f, const SettingsValues& values) {
  return value_text(f, values[static_cast<size_t>(f)], units_of(values));
}

std::string settings_json(const SettingsValues& values, int indent) {
  ordered_json j = ordered_json::object();
  for (int f = 0; f < kFields; ++f) j[field_name(f)] = json_value(f, values);
  return j.dump(indent);
}

std::string settings_file_text(const SettingsFile& file) {
  ordered_json j = ordered_json::object();
  j["format"] = kSettingsFormat;
  j["version"] = kSettingsVersion;
  j["saved"] = file.saved;
  j["sn"] = file.sn;
  j["vr"] = file.vr;
  j["settings"] = ordered_json::parse(settings_json(file.values));
  // Replies are bytes: anything that is not UTF-8 is replaced, not refused.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// A first pass over the file's structure, before any value is built:
// nesting deeper than a settings file has any use for, and a key given twice
// in one object, are refused (a deep file would otherwise cost a deep stack,
// and with two values for one key it is not clear which one was meant).
class StructureCheck : public nlohmann::json_sax<ordered_json> {
 public:
  static constexpr size_t kMaxDepth = 16;
  std::string problem;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return deeper();
  }
  bool key(string_t& key) override {
    if (keys_.back().insert(key).second) return true;
    problem = "the key \"" + shown(key) + "\" is given twice";
    return false;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    keys_.emplace_back();
    return deeper();
  }
  bool end_array() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;  // the full parse reports it with its line and column
  }

 private:
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    problem = format("nested more than %zu levels deep: not a settings file", kMaxDepth);
    return false;
  }
  size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
};

bool check_structure(std::string_view text, std::string& error) {
  StructureCheck check;
  if (ordered_json::sax_parse(text.begin(), text.end(), &check) || check.problem.empty())
    return true;
  error = check.problem;
  return false;
}

// The text as JSON, or false with the line and column of the fault.
bool parse_json(std::string_view text, ordered_json& j, std::string& error) {
  try {
    j = ordered_json::parse(text.begin(), text.end());
    return true;
  } catch (const ordered_json::parse_error& e) {
    size_t line = 1, column = 1;
    const size_t upto = e.byte > 0 && e.byte - 1 < text.size() ? e.byte - 1 : text.size();
    for (size_t i = 0; i < upto; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    if (const size_t at = what.find(": "); at != std::string::npos) what = what.substr(at + 2);
    error = format("line %zu, column %zu: ", line, column) + "not JSON (" + what + ")";
  } catch (const ordered_json::exception& e) {
    // A number too large for any type, and the like.
    std::string what = e.what();
    if (const size_t at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
    error = "not JSON (" + what + ")";
  }
  return false;
}

bool check_header(const ordered_json& j, std::string& error) {
  if (!j.is_object()) {
    error = "not a settings file: the file is not a JSON object";
    return false;
  }
  const auto fmt = j.find("format");
  if (fmt == j.end() || !fmt->is_string() || fmt->get<std::string>() != kSettingsFormat) {
    error = std::string("not a settings file: \"format\" must be \"") + kSettingsFormat + "\"";
    return false;
  }
  const auto ver = j.find("version");
  if (ver == j.end() || !ver->is_number_integer() || ver->get<int64_t>() != kSettingsVersion) {
    error = "\"version\" " +
            (ver == j.end() ? std::string("is missing") : shown(ver->dump()) + " is not supported") +
            format(" (this program reads version %d)", kSettingsVersion);
    return false;
  }
  return true;
}

bool read_identity(const ordered_json& j, SettingsFile& file, std::string& error) {
  for (auto [key, target] : {std::pair<const char*, std::string*>{"sn", &file.sn},
                             {"vr", &file.vr}, {"saved", &file.saved}}) {
    const auto it = j.find(key);
    if (it == j.end()) continue;
    if (!it->is_string()) {
      error = std::string("\"") + key + "\" must be a text";
      return false;
    }
    *target = it->get<std::string>();
  }
  return true;
}

bool read_settings(const ordered_json& j, SettingsValues& values, std::string& error) {
  const auto settings = j.find("settings");
  if (settings == j.end() || !settings->is_object()) {
    error = "\"settings\" is missing or not an object";
    return false;
  }
  for (const auto& item : settings->items()) {
    if (field_by_name(item.key()) < 0) {
      error = "unknown setting '" + shown(item.key()) + "'";
      return false;
    }
  }
  // Units first: the other values are read in them.
  SettingsRecord units = initial_record();
  for (int f = 0; f < kFields; ++f) {
    const auto it = settings->find(field_name(f));
    if (it == settings->end()) {
      error = std::string("setting ") + field_name(f) + " is missing";
      return false;
    }
    int32_t v = 0;
    if (!parse_user_value(f, user_value_from_json(*it), units, v, error)) {
      error = "setting " + error;
      return false;
    }
    values[static_cast<size_t>(f)] = v;
    if (field_kind(f) == Kind::unit) units[f] = v;
  }
  return true;
}

}  // namespace

bool parse_settings_file(std::string_view text, SettingsFile& out, std::string& error) {
  if (text.size() > kMaxSettingsFile) {
    error = "too large for a settings file (more than 1 MiB)";
    return false;
  }
  ordered_json j;
  SettingsFile file;
  if (!check_structure(text, error) || !parse_json(text, j, error) || !check_header(j, error) ||
      !read_identity(j, file, error) ||
      !read_settings(j, file.values, error))
    return false;
  out = file;
  return true;
}

bool SettingsFileWriter::begin(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) {
    error = "no file name given";
    return false;
  }
  if (const std::optional<FileError> e = file_.create(path)) {
    error = "cannot write " + path + ": " + e->reason;
    return false;
  }
  return true;
}

bool SettingsFileWriter::finish(const SettingsFile& file, std::string& error) {
  // Never a file that Load would refuse.
  const std::string text = settings_file_text(file);
  SettingsFile back;
  std::string why;
  if (!parse_settings_file(text, back, why) || back.values != file.values) {
    error = "not saved: the settings would not read back (" +
            (why.empty() ? std::string("they change") : why) + ")";
    return false;
  }
  std::optional<FileError> e = file_.write(text);
  if (!e) e = file_.commit();
  if (e) {
    error = "cannot write " + path_ + ": " + e->reason;
    return false;
  }
  return true;
}

bool write_settings_file(const std::string& path, const SettingsFile& file, std::string& error) {
  SettingsFileWriter writer;
  return writer.begin(path, error) && writer.finish(file, error);
}

bool read_settings_file(const std::string& path, SettingsFile& out, std::string& error) {
  std::string why;
  std::FILE* in = open_regular_file(path, why);
  if (in == nullptr) {
    error = "cannot read " + path + ": " +
            (why == "is a directory" ? std::string("it is a folder, not a settings file") : why);
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  // One byte past the limit is enough to refuse the file as too large.
  while (text.size() <= kMaxSettingsFile && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
    text.append(buf, n);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    error = "cannot read " + path + ": read error";
    return false;
  }
  return parse_settings_file(text, out, error);
}

std::string utc_timestamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  return format("%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
}

}  // namespace mrx
