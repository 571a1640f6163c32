#include "settings/commands.h"

#include <cstdio>

namespace mrx {

namespace {

constexpr int32_t kLimit = 1'000'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks and sign, as the C library's number readers take them.
size_t skip_sign(std::string_view s, bool& negative) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  return i;
}

// The form for reading: unit 1 only for exactly 1, as the upload reads units.
const UnitForm& reading_form(const Setting& s, const SettingsRecord& units) {
  return s.unit[s.unit_field >= 0 && units[s.unit_field] == 1 ? 1 : 0];
}

std::string number(int32_t v) { return std::to_string(v); }

}  // namespace

const char* field_name(int field) {
  return field >= 0 && field < kFields ? setting(field).name : "?";
}

int field_by_name(std::string_view name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return s.field;
  return -1;
}

SettingsRecord initial_record() {
  return {{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 4, 1, 0, 12, 0, 2, 2, 2, 0, 0, 0, 1, 2}};
}

const UnitForm* unit_form(int field, const SettingsRecord& units) {
  const Setting& s = setting(field);
  if (s.unit_field < 0) return &s.unit[0];
  const int32_t u = units[s.unit_field];
  return u == 0 || u == 1 ? &s.unit[static_cast<size_t>(u)] : nullptr;
}

int spinner_min(int field) { return setting(field).minimum; }

int spinner_max(int field, const SettingsRecord& units) {
  const Setting& s = setting(field);
  if (s.maximum >= 0) return s.maximum;
  return static_cast<int>(reading_form(s, units).table.size()) - 1;
}

int clamp_position(int field, int p, const SettingsRecord& units) {
  const int lo = spinner_min(field), hi = spinner_max(field, units);
  return p < lo ? lo : p > hi ? hi : p;
}

int32_t read_integer(std::string_view s) {
  bool neg;
  size_t i = skip_sign(s, neg);
  int64_t v = 0;
  for (; i < s.size() && is_digit(s[i]); ++i)
    if (v < kLimit) v = v * 10 + (s[i] - '0');
  if (v > kLimit) v = kLimit;
  return static_cast<int32_t>(neg ? -v : v);
}

int32_t read_tenths(std::string_view s) {
  bool neg;
  size_t i = skip_sign(s, neg);
  int64_t v = 0;
  bool digits = false;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    digits = true;
    if (v < kLimit) v = v * 10 + (s[i] - '0');
  }
  int64_t tenths = v * 10;
  if (i < s.size() && s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1]))
    tenths += s[i + 1] - '0';
  else if (!digits)
    return 0;
  if (tenths > kLimit) tenths = kLimit;
  return static_cast<int32_t>(neg ? -tenths : tenths);
}

int read_keyword(int field, std::string_view reply) {
  const Words words = keywords(field);
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == reply) return static_cast<int>(i);
  return 0;
}

namespace {

// Digits with an optional sign and, where decimals are taken, an optional
// point followed by digits.
bool plain_number(std::string_view s, bool decimals) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) ++digits;
  if (digits == 0) return false;
  if (i < s.size() && s[i] == '.' && decimals) {
    size_t frac = 0;
    for (++i; i < s.size() && is_digit(s[i]); ++i) ++frac;
    if (frac == 0) return false;
  }
  return i == s.size();
}

// Whether a setting's replies are read in tenths (a decimal number).
bool reads_decimals(const Setting& s, const SettingsRecord& units) {
  return s.control == Control::spinner && reading_form(s, units).scale != 1;
}

}  // namespace

bool reply_understood(int field, std::string_view reply, const SettingsRecord& units) {
  const Setting& s = setting(field);
  if (s.control == Control::list) {
    for (std::string_view w : s.keywords)
      if (w == reply) return true;
    return false;
  }
  if (s.reads_off && reply == "off") return true;
  return plain_number(reply, reads_decimals(s, units));
}

std::string expected_reply(int field, const SettingsRecord& units) {
  const Setting& s = setting(field);
  if (s.control == Control::list) {
    std::string text = "one of ";
    for (size_t i = 0; i < s.keywords.size(); ++i) {
      if (i) text += ", ";
      text += s.keywords[i];
    }
    return text;
  }
  const std::string number = reads_decimals(s, units) ? "a decimal number" : "a whole number";
  return s.reads_off ? "off or " + number : number;
}

std::string get_command(int field) { return std::string(setting(field).get) + "\r"; }

int32_t reply_position(int field, std::string_view reply, const SettingsRecord& units) {
  const Setting& s = setting(field);
  if (s.reads_off && reply == "off") return 0;
  const UnitForm& u = reading_form(s, units);
  // The value in units of 1/scale: integers as they stand, decimals in tenths.
  const int64_t v = u.scale == 1 ? read_integer(reply) : int64_t{read_tenths(reply)} * u.scale / 10;
  if (u.table.empty()) return static_cast<int32_t>(v);
  const int64_t first = u.table[0].value, step = u.table[1].value - u.table[0].value;
  return static_cast<int32_t>((v - first) / step);
}

int32_t read_reply(int field, std::string_view reply, SettingsRecord& set) {
  switch (setting(field).control) {
    case Control::list: return set[field] = read_keyword(field, reply);
    case Control::code: return set[field] = read_integer(reply);  // "off" reads as 0
    case Control::spinner: break;
  }
  const int32_t p = reply_position(field, reply, set);
  // The record keeps the temperature alarm in degrees ("off" reads as 0).
  set[field] = field == F_topt ? read_integer(reply) : p;
  return p;
}

int32_t table_value(int field, int p, const SettingsRecord& units) {
  const UnitForm* u = unit_form(field, units);
  if (u == nullptr) return 0;  // no unit picked
  if (u->table.empty()) return p;
  if (p < 0) p = 0;
  if (static_cast<size_t>(p) >= u->table.size()) p = static_cast<int>(u->table.size()) - 1;
  return u->table[static_cast<size_t>(p)].value;
}

std::string position_value(int field, int p, const SettingsRecord& units) {
  const UnitForm* u = unit_form(field, units);
  const int32_t v = table_value(field, p, units);
  if (u == nullptr || u->scale == 1) return number(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v) / u->scale);
  return buf;
}

std::string value_text(int field, int value, const SettingsRecord& units) {
  const Setting& s = setting(field);
  switch (s.control) {
    case Control::list:
      return value >= 0 && static_cast<size_t>(value) < s.entries.size()
                 ? std::string(s.entries[static_cast<size_t>(value)])
                 : std::string("?");
    case Control::code: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%0*d", s.digits, value);
      return buf;
    }
    case Control::spinner: break;
  }
  if (value == 0 && s.zero_text) return s.zero_text;
  const UnitForm* u = unit_form(field, units);
  const char* suffix = u ? u->suffix : "?";
  const std::string v = position_value(field, value, units);
  return *suffix ? v + " " + suffix : v;
}

std::string set_command(int field, int value, const SettingsRecord& units) {
  const Setting& s = setting(field);
  std::string arg;
  switch (s.control) {
    case Control::list:
      arg = s.keywords[value >= 0 && static_cast<size_t>(value) < s.keywords.size()
                           ? static_cast<size_t>(value)
                           : 0];
      break;
    case Control::code: arg = number(value); break;
    case Control::spinner: arg = position_value(field, value, units); break;
  }
  return std::string(s.set) + " " + arg + "\r";
}

}  // namespace mrx
