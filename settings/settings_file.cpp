#include "settings/settings_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files/regular_file.h"
#include "files/safe_file.h"

namespace mrx {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string format(const char* fmt, auto... args) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string join(const std::vector<std::string_view>& words) {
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

ordered_json json_value(int f, const SettingsValues& values) {
  const SettingsRecord u = units_of(values);
  const int32_t p = values[static_cast<size_t>(f)];
  const Kind k = field_kind(f);
  switch (k) {
    case Kind::unit:
    case Kind::option: {
      const auto& w = keywords(f);
      return p >= 0 && static_cast<size_t>(p) < w.size() ? std::string(w[static_cast<size_t>(p)])
                                                         : std::string("?");
    }
    case Kind::alarm:
    case Kind::threshold: {
      const int s = field_spinner(f);
      if (k == Kind::alarm && p == 0) return "off";
      const int32_t v = table_value(s, p, u);
      if (in_tenths(s, u)) return v / 100.0;
      return v;
    }
    case Kind::response: return p / 10.0;
    case Kind::datum:
    case Kind::code: return p;
  }
  return nullptr;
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
    v.text = "\x01";  // neither a word nor a number: no setting takes it
  }
  return v;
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
  const Kind k = field_kind(f);
  const std::string off = k == Kind::alarm ? "off or " : "";
  switch (k) {
    case Kind::unit:
    case Kind::option: return join(keywords(f));
    case Kind::alarm:
    case Kind::threshold: {
      const int s = field_spinner(f);
      Quantity q;
      int uf;
      spinner_table(s, q, uf);
      const bool one = u[uf] == 1;
      const int lo = spinner_min(s), hi = spinner_max(s, u);
      if (q == Quantity::altitude)
        return off + format("%d..%d %s in steps of %d", table_value(s, lo, u), table_value(s, hi, u),
                            one ? "m" : "ft", one ? 25 : 100);
      if (q == Quantity::temperature)
        return off + format("%d..%d %s", table_value(s, lo, u), table_value(s, hi, u),
                            one ? "C" : "F");
      if (one) return off + format("%.1f..%.1f mps in steps of 0.1", lo / 10.0, hi / 10.0);
      return off + format("%d..%d fpm in steps of 25", lo * 25, hi * 25);
    }
    case Kind::datum: return "0..222 (0 is WGS1984)";
    case Kind::response: return "1.2..6.0 seconds in steps of 0.1";
    case Kind::code: return "0..9999";
  }
  return {};
}

bool parse_user_value(int f, const UserValue& value, const SettingsRecord& u, int32_t& out,
                      std::string& error) {
  const Kind k = field_kind(f);
  auto refuse = [&] {
    const std::string given = value.is_number || !value.text.empty() ? value.text : "\"\"";
    error = std::string(field_name(f)) + ": " +
            (value.text == "\x01" ? std::string("neither a word nor a number")
                                  : "'" + given + "' is not allowed") +
            "; allowed: " + allowed_values(f, u);
    return false;
  };
  int64_t n = 0;
  switch (k) {
    case Kind::unit:
    case Kind::option: {
      if (value.is_number) return refuse();
      const auto& w = keywords(f);
      for (size_t i = 0; i < w.size(); ++i)
        if (w[i] == value.text) {
          out = static_cast<int32_t>(i);
          return true;
        }
      return refuse();
    }
    case Kind::alarm:
    case Kind::threshold: {
      if (!value.is_number) {
        if (k == Kind::alarm && value.text == "off") {
          out = 0;
          return true;
        }
        return refuse();
      }
      const int s = field_spinner(f);
      Quantity q;
      int uf;
      spinner_table(s, q, uf);
      const bool one = u[uf] == 1;
      int64_t p = -1;
      if (q == Quantity::altitude) {
        const int64_t base = one ? 125 : 400, step = one ? 25 : 100;
        if (!as_integer(value, n) || (n + base) % step != 0) return refuse();
        p = (n + base) / step;
      } else if (q == Quantity::temperature) {
        if (!as_integer(value, n)) return refuse();
        p = n - (one ? 80 : 176);
      } else if (one) {
        if (!as_tenths(value, n)) return refuse();
        p = n;
      } else {
        if (!as_integer(value, n) || n % 25 != 0) return refuse();
        p = n / 25;
      }
      if (p < spinner_min(s) || p > spinner_max(s, u)) return refuse();
      out = static_cast<int32_t>(p);
      return true;
    }
    case Kind::datum:
      if (!as_integer(value, n) || n < 0 || n > 222) return refuse();
      out = static_cast<int32_t>(n);
      return true;
    case Kind::response:
      if (!as_tenths(value, n) || n < 12 || n > 60) return refuse();
      out = static_cast<int32_t>(n);
      return true;
    case Kind::code:
      if (!value.is_number && value.text == "off") {
        out = 0;
        return true;
      }
      if (!as_integer(value, n) || n < 0 || n > 9999 || value.text.find('-') != std::string::npos)
        return refuse();
      out = static_cast<int32_t>(n);
      return true;
  }
  return refuse();
}

std::string user_value_text(int f, const SettingsValues& values) {
  const ordered_json j = json_value(f, values);
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_float()) return format("%.1f", j.get<double>());
  return j.dump();
}

std::string shown_text(int f, const SettingsValues& values) {
  const int32_t p = values[static_cast<size_t>(f)];
  switch (field_kind(f)) {
    case Kind::unit:
    case Kind::option: {
      const auto& w = entry_texts(f);
      return p >= 0 && static_cast<size_t>(p) < w.size() ? std::string(w[static_cast<size_t>(p)])
                                                         : std::string("?");
    }
    case Kind::code: return format("%04d", p);
    default: return spinner_text(field_spinner(f), p, units_of(values));
  }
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

bool parse_settings_file(std::string_view text, SettingsFile& out, std::string& error) {
  if (text.size() > kMaxSettingsFile) {
    error = "too large for a settings file (more than 1 MiB)";
    return false;
  }
  ordered_json j;
  try {
    j = ordered_json::parse(text.begin(), text.end());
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
    return false;
  } catch (const ordered_json::exception& e) {
    // A number too large for any type, and the like.
    std::string what = e.what();
    if (const size_t at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
    error = "not JSON (" + what + ")";
    return false;
  }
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
    error = "\"version\" " + (ver == j.end() ? std::string("is missing") : ver->dump() + " is not supported") +
            format(" (this program reads version %d)", kSettingsVersion);
    return false;
  }
  SettingsFile file;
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
  const auto settings = j.find("settings");
  if (settings == j.end() || !settings->is_object()) {
    error = "\"settings\" is missing or not an object";
    return false;
  }
  for (const auto& item : settings->items()) {
    if (field_by_name(item.key()) < 0) {
      error = "unknown setting '" + item.key() + "'";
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
    file.values[static_cast<size_t>(f)] = v;
    if (f <= F_sog) units[f] = v;
  }
  out = file;
  return true;
}

bool write_settings_file(const std::string& path, const SettingsFile& file, std::string& error) {
  if (auto why = write_file_safely(path, settings_file_text(file))) {
    error = "cannot write " + path + ": " + *why;
    return false;
  }
  return true;
}

bool read_settings_file(const std::string& path, SettingsFile& out, std::string& error) {
  std::string why;
  std::FILE* in = open_regular_file(path, why);
  if (in == nullptr) {
    error = "cannot read " + path + ": " + why;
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
