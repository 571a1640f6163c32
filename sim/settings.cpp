#include "sim/settings.h"

#include <cmath>
#include <cstdio>

#include "sim/words.h"

namespace mrx {

namespace {

constexpr double kFeet = 0.3048;      // metres a foot
constexpr double kFpm = 0.00508;      // m/s a foot per minute
constexpr double kLowestAltM = -121.92;  // -400 ft, the lowest step in feet
constexpr double kOffTopC = 80.3;     // 80 C and 176 F are the "off" step

// Keyword lists, index = stored value.
const std::vector<std::string_view> kAltWords{"feet", "meter"};
const std::vector<std::string_view> kRocWords{"fpm", "mps"};
const std::vector<std::string_view> kBarWords{"ihg", "hpa"};
const std::vector<std::string_view> kTempWords{"fahr", "cent"};
const std::vector<std::string_view> kSogWords{"knot", "mps", "kmh", "mph"};
const std::vector<std::string_view> kAutWords{"off", "static", "timeout"};
const std::vector<std::string_view> kFrsWords{"off", "pon", "toff", "toffc", "lapc"};
const std::vector<std::string_view> kOnOffWords{"off", "on"};

int find_word(const std::vector<std::string_view>& words, std::string_view w) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == w) return static_cast<int>(i);
  return -1;
}

std::string format_int(long v) { return std::to_string(v); }

std::string format_1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

SimSettings imperial_defaults() { return SimSettings{}; }

SimSettings metric_defaults() {
  SimSettings s;
  s.alt = 1;
  s.roc = 1;
  s.bar = 1;
  s.temp = 1;
  s.sog = 2;
  s.alth_m = -125.0;
  s.altl_m = -125.0;
  s.clmbt_mps = 0.2;
  s.desct_mps = 0.2;
  return s;
}

std::optional<std::string> settings_command(SimSettings& s,
                                            const std::vector<std::string_view>& w) {
  if (w.empty()) return std::nullopt;
  const std::string_view cmd = w[0];
  const bool get = cmd.size() == 2 && cmd[0] == 'g';
  const bool put = cmd.size() == 2 && cmd[0] == 's';
  if (!get && !put) return std::nullopt;
  const char group = cmd[1];
  const bool known_group =
      group == 'u' || group == 'a' || group == 'f' || group == 'v' || group == 't';
  const std::string_view name = w.size() > 1 ? w[1] : std::string_view();
  // get: exactly "gX name"; set: "sX name value". Codes take an index first.
  const size_t want = (group == 't' ? 3 : 2) + (put ? 1 : 0);
  if (w.size() != want) {
    if (!known_group) return std::nullopt;
    return std::string(put ? "er" : "?");
  }
  const std::string_view arg = put ? w.back() : std::string_view();
  using Reply = std::optional<std::string>;
  auto ok = [] { return Reply("ok"); };
  auto er = [] { return Reply("er"); };

  // Lists: units, functions, audio.
  struct ListSetting {
    char group;
    std::string_view name;
    int SimSettings::*field;
    const std::vector<std::string_view>* words;
  };
  static const ListSetting lists[] = {
      {'u', "alt", &SimSettings::alt, &kAltWords},     {'u', "roc", &SimSettings::roc, &kRocWords},
      {'u', "bar", &SimSettings::bar, &kBarWords},     {'u', "temp", &SimSettings::temp, &kTempWords},
      {'u', "sog", &SimSettings::sog, &kSogWords},     {'f', "aut", &SimSettings::aut, &kAutWords},
      {'f', "frs", &SimSettings::frs, &kFrsWords},     {'f', "aof", &SimSettings::aof, &kOnOffWords},
      {'v', "audio", &SimSettings::audio, &kOnOffWords},
  };
  for (const ListSetting& l : lists) {
    if (l.group != group || l.name != name) continue;
    if (get) {
      int v = s.*l.field;
      return v >= 0 && v < static_cast<int>(l.words->size()) ? std::string((*l.words)[v]) : "?";
    }
    int v = find_word(*l.words, arg);
    if (v < 0) return er();
    s.*l.field = v;
    return ok();
  }

  auto show_alt = [&](double m) {
    if (m <= kLowestAltM + 0.01) return std::string("off");
    return format_int(std::lround(s.alt == 1 ? m : m / kFeet));
  };
  auto show_rate = [&](double mps) {
    return s.roc == 1 ? format_1(mps) : format_int(std::lround(mps / kFpm));
  };
  auto set_alt = [&](double& field) -> Reply {
    double v = 0;
    if (arg == "off") {
      field = s.alt == 1 ? -125.0 : -400.0 * kFeet;
      return ok();
    }
    if (!parse_number(arg, v)) return er();
    if (s.alt == 1 ? (v < -125 || v > 1000) : (v < -400 || v > 3300)) return er();
    field = s.alt == 1 ? v : v * kFeet;
    return ok();
  };
  auto set_rate = [&](double& field) -> Reply {
    double v = 0;
    if (arg == "off") {
      field = 0;
      return ok();
    }
    if (!parse_number(arg, v)) return er();
    if (s.roc == 1 ? (v < 0 || v > 10.0 + 1e-9) : (v < 0 || v > 2000)) return er();
    field = s.roc == 1 ? v : v * kFpm;
    return ok();
  };

  if (group == 'a') {
    if (name == "alth" || name == "altl") {
      double& f = name == "alth" ? s.alth_m : s.altl_m;
      if (get) {
        return show_alt(f);
      }
      return set_alt(f);
    }
    if (name == "clmb" || name == "desc") {
      double& f = name == "clmb" ? s.clmb_mps : s.desc_mps;
      if (get) {
        return f < 0.001 ? "off" : show_rate(f);
      }
      return set_rate(f);
    }
    if (name == "topt") {
      if (get) {
        if (s.topt_c < kOffTopC) return std::string("off");
        return format_int(std::lround(s.temp == 1 ? s.topt_c : s.topt_c * 1.8 + 32));
      }
      double v = 0;
      if (arg == "off") {
        s.topt_c = 0;
        return ok();
      }
      if (!parse_number(arg, v)) return er();
      if (v == 0) {
        s.topt_c = 0;
        return ok();
      }
      if (s.temp == 1 ? (v < 80 || v > 150) : (v < 176 || v > 302)) return er();
      s.topt_c = s.temp == 1 ? v : (v - 32) / 1.8;
      return ok();
    }
  } else if (group == 'f' && name == "dat") {
    if (get) {
      return format_int(s.dat);
    }
    long v = 0;
    if (!parse_integer(arg, v) || v < 0 || v > 222) return er();
    s.dat = static_cast<int>(v);
    return ok();
  } else if (group == 'v') {
    if (name == "resp") {
      if (get) {
        return format_1(s.resp_s);
      }
      double v = 0;
      if (!parse_number(arg, v) || v < 1.2 - 1e-9 || v > 6.0 + 1e-9) return er();
      s.resp_s = v;
      return ok();
    }
    // Thresholds are read as clmbt/desct and written as clmb/desc.
    // A threshold of 0 reads "off", which the window does not expect there.
    if (get && (name == "clmbt" || name == "desct")) {
      const double t = name == "clmbt" ? s.clmbt_mps : s.desct_mps;
      return t < 0.001 ? std::string("off") : show_rate(t);
    }
    if (put && (name == "clmb" || name == "desc")) {
      return set_rate(name == "clmb" ? s.clmbt_mps : s.desct_mps);
    }
  } else if (group == 't' && (name == "top" || name == "amb")) {
    long index = 0;
    const long slots = name == "top" ? 4 : 2;
    if (!parse_integer(w[2], index) || index < 1 || index > slots) {
      return put ? "er" : "?";
    }
    int& code = name == "top" ? s.top[index - 1] : s.amb[index - 1];
    if (get) {
      return code == 0 ? "off" : format_int(code);
    }
    long v = 0;
    if (!parse_integer(arg, v) || v < 0 || v > 9999) return er();
    code = static_cast<int>(v);
    return ok();
  }
  // A known group with an unknown name.
  if (!known_group) return std::nullopt;
  return put ? "er" : "?";
}

}  // namespace mrx
