#include "settings/commands.h"

#include <cstdio>

namespace mrx {

namespace {

constexpr const char* kNames[kFields] = {
    "alt",  "roc", "bar", "temp", "sog",   "alth",  "altl",  "clmb", "desc", "topt", "aut",  "frs",
    "aof",  "dat", "resp", "audio", "clmbt", "desct", "top1", "top2", "top3", "top4", "amb1", "amb2"};

const std::vector<std::string_view> kNone;
const std::vector<std::string_view> kAlt{"feet", "meter"};
const std::vector<std::string_view> kRoc{"fpm", "mps"};
const std::vector<std::string_view> kBar{"ihg", "hpa"};
const std::vector<std::string_view> kTemp{"fahr", "cent"};
const std::vector<std::string_view> kSog{"knot", "mps", "kmh", "mph"};
const std::vector<std::string_view> kAut{"off", "static", "timeout"};
const std::vector<std::string_view> kFrs{"off", "pon", "toff", "toffc", "lapc"};
const std::vector<std::string_view> kOnOff{"off", "on"};

const std::vector<std::string_view> kBarTexts{"inHg", "hPa"};
const std::vector<std::string_view> kFrsTexts{"off", "pon", "toff", "toff/C", "lap/C"};

std::string format(const char* fmt, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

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

}  // namespace

const char* field_name(int field) { return field >= 0 && field < kFields ? kNames[field] : "?"; }

int field_by_name(std::string_view name) {
  for (int f = 0; f < kFields; ++f)
    if (name == kNames[f]) return f;
  return -1;
}

SettingsRecord initial_record() {
  return {{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 4, 1, 0, 12, 0, 2, 2, 2, 0, 0, 0, 1, 2}};
}

Kind field_kind(int f) {
  if (f <= F_sog) return Kind::unit;
  if (f <= F_topt) return Kind::alarm;
  if (f == F_dat) return Kind::datum;
  if (f == F_resp) return Kind::response;
  if (f == F_clmbt || f == F_desct) return Kind::threshold;
  if (f >= F_top1) return Kind::code;
  return Kind::option;  // aut frs aof audio
}

const std::vector<std::string_view>& keywords(int f) {
  switch (f) {
    case F_alt: return kAlt;
    case F_roc: return kRoc;
    case F_bar: return kBar;
    case F_temp: return kTemp;
    case F_sog: return kSog;
    case F_aut: return kAut;
    case F_frs: return kFrs;
    case F_aof:
    case F_audio: return kOnOff;
    default: return kNone;
  }
}

const std::vector<std::string_view>& entry_texts(int f) {
  if (f == F_bar) return kBarTexts;
  if (f == F_frs) return kFrsTexts;
  return keywords(f);
}

int spinner_field(int spinner) {
  constexpr int fields[kSpinners] = {F_alth, F_altl, F_clmb, F_desc, F_topt,
                                     F_dat,  F_resp, F_clmbt, F_desct};
  return spinner >= 1 && spinner <= kSpinners ? fields[spinner - 1] : -1;
}

int field_spinner(int field) {
  for (int s = 1; s <= kSpinners; ++s)
    if (spinner_field(s) == field) return s;
  return 0;
}

bool spinner_table(int spinner, Quantity& q, int& unit_field) {
  switch (spinner) {
    case 1:
    case 2: q = Quantity::altitude; unit_field = F_alt; return true;
    case 3:
    case 4:
    case 8:
    case 9: q = Quantity::rate; unit_field = F_roc; return true;
    case 5: q = Quantity::temperature; unit_field = F_temp; return true;
    default: return false;
  }
}

int spinner_min(int spinner) {
  if (spinner == 7) return 12;
  if (spinner == 8 || spinner == 9) return 2;
  return 0;
}

int spinner_max(int spinner, const SettingsRecord& units) {
  if (spinner == 6) return 222;
  if (spinner == 7) return 60;
  Quantity q;
  int uf;
  if (!spinner_table(spinner, q, uf)) return 0;
  return table_max(q, units[uf] == 1 ? 1 : 0);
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
  const auto& words = keywords(field);
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == reply) return static_cast<int>(i);
  return 0;
}

std::string get_command(int f) {
  if (f >= F_top1 && f <= F_top4) return format("gt top %d\r", f - F_top1 + 1);
  if (f == F_amb1 || f == F_amb2) return format("gt amb %d\r", f - F_amb1 + 1);
  const char group = f <= F_sog ? 'u' : f <= F_topt ? 'a' : f <= F_dat ? 'f' : 'v';
  return format("g%c %s\r", group, kNames[f]);
}

int32_t alarm_position(int f, std::string_view reply, const SettingsRecord& u) {
  const bool off = reply == "off";
  switch (f) {
    case F_alth:
    case F_altl:
      if (off) return 0;
      return u[F_alt] == 1 ? (read_integer(reply) + 125) / 25 : (read_integer(reply) + 400) / 100;
    case F_clmb:
    case F_desc:
      if (off) return 0;
      [[fallthrough]];
    case F_clmbt:
    case F_desct:  // no "off" test: it reads as 0
      return u[F_roc] == 1 ? read_tenths(reply) : read_integer(reply) / 25;
    case F_topt:
      if (off) return 0;
      return u[F_temp] == 1 ? read_integer(reply) - 80 : read_integer(reply) - 176;
    case F_resp: return read_tenths(reply);
    case F_dat: return read_integer(reply);
    default: return 0;
  }
}

int32_t read_reply(int f, std::string_view reply, SettingsRecord& set) {
  switch (field_kind(f)) {
    case Kind::unit:
    case Kind::option: return set[f] = read_keyword(f, reply);
    case Kind::code: return set[f] = reply == "off" ? 0 : read_integer(reply);
    case Kind::datum: return set[f] = read_integer(reply);
    case Kind::alarm:
      if (f == F_topt) {
        set[F_topt] = read_integer(reply);  // "off" reads as 0
        return alarm_position(f, reply, set);
      }
      return set[f] = alarm_position(f, reply, set);
    case Kind::response:
    case Kind::threshold: return set[f] = alarm_position(f, reply, set);
  }
  return 0;
}

bool in_tenths(int spinner, const SettingsRecord& u) {
  Quantity q;
  int uf;
  return spinner_table(spinner, q, uf) && q == Quantity::rate && u[uf] == 1;
}

int32_t table_value(int spinner, int p, const SettingsRecord& u) {
  Quantity q;
  int uf;
  if (!spinner_table(spinner, q, uf)) return p;
  if (q == Quantity::altitude && u[uf] != 0 && u[uf] != 1) return 0;  // no unit selected
  auto t = unit_table(q, u[uf] == 1 ? 1 : 0);
  if (p < 0) p = 0;
  if (static_cast<size_t>(p) >= t.size()) p = static_cast<int>(t.size()) - 1;
  return t[static_cast<size_t>(p)].value;
}

std::string spinner_text(int spinner, int p, const SettingsRecord& u) {
  const int32_t v = table_value(spinner, p, u);
  switch (spinner) {
    case 1:
    case 2:
      if (p == 0) return "off";
      return format("%d %s", v, u[F_alt] == 0 ? "ft" : u[F_alt] == 1 ? "m" : "?");
    case 3:
    case 4:
    case 8:
    case 9:
      if (p == 0 && spinner <= 4) return "off";
      return in_tenths(spinner, u) ? format("%0.1f mps", v / 100.0) : format("%d fpm", v);
    case 5:
      if (p == 0) return "off";
      return format("%d %s", v, u[F_temp] == 1 ? "C" : "F");
    case 6: return p == 0 ? "WGS1984" : format("%d", p);
    case 7: return format("%.1f sec", p / 10.0);
    default: return {};
  }
}

std::string spinner_command(int spinner, int p, const SettingsRecord& u) {
  const int32_t v = table_value(spinner, p, u);
  switch (spinner) {
    case 1: return format("sa alth %d\r", v);
    case 2: return format("sa altl %d\r", v);
    case 3:
    case 4:
    case 8:
    case 9: {
      const char* head = spinner == 3 ? "sa clmb" : spinner == 4 ? "sa desc"
                         : spinner == 8 ? "sv clmb" : "sv desc";
      return in_tenths(spinner, u) ? format("%s %0.1f\r", head, v / 100.0)
                                   : format("%s %d\r", head, v);
    }
    // Position 0 ("off") sends the table's lowest value, as the altitude
    // alarms do; the instrument reads it back as "off".
    case 5: return format("sa topt %d\r", v);
    case 6: return format("sf dat %d\r", p);
    case 7: return format("sv resp %.1f\r", p / 10.0);
    default: return {};
  }
}

std::string list_command(int f, int index) {
  const auto& words = keywords(f);
  if (words.empty()) return {};
  // An index outside the list sends the first entry ("knot" for sog); the
  // two-entry lists send their second entry only for index 1.
  const size_t i = index >= 0 && static_cast<size_t>(index) < words.size() ? index : 0;
  const char* head = f <= F_sog ? "su" : f == F_audio ? "sv" : "sf";
  return format("%s %s %s\r", head, kNames[f], std::string(words[i]).c_str());
}

std::string code_command(int code, int value) {
  if (code < 4) return format("st top %d %d\r", code + 1, value);
  return format("st amb %d %d\r", code - 3, value);
}

std::span<const conv_row> unit_table(Quantity q, int unit) {
  switch (q) {
    case Quantity::altitude: return unit == 1 ? std::span<const conv_row>(alt_m_tab) : alt_ft_tab;
    case Quantity::rate: return unit == 1 ? std::span<const conv_row>(rate_mps_tab) : rate_fpm_tab;
    case Quantity::temperature:
      return unit == 1 ? std::span<const conv_row>(topt_c_tab) : topt_f_tab;
  }
  return {};
}

int table_max(Quantity q, int unit) { return static_cast<int>(unit_table(q, unit).size()) - 1; }

}  // namespace mrx
