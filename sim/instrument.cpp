#include "sim/instrument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "loadfile/image.h"
#include "serial/link.h"

namespace mrx {

namespace {

constexpr size_t kMaxLine = 2048;  // longer lines are refused, not stored
constexpr size_t kMaxReceived = 1'000'000;  // lines kept in the record
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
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

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool parse_number(std::string_view text, double& out) {
  if (text.empty() || text.size() > 32) return false;
  const char* end = text.data() + text.size();
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_integer(std::string_view text, long& out) {
  if (text.empty() || text.size() > 12) return false;
  const char* end = text.data() + text.size();
  long v = 0;
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return false;
  out = v;
  return true;
}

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

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_fault(std::string_view text, SimFaults& f, std::string& error) {
  std::string_view name = text;
  std::string_view value;
  bool has_value = false;
  if (size_t eq = text.find('='); eq != std::string_view::npos) {
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    has_value = true;
  }
  auto flag = [&](bool& field) {
    if (has_value) {
      error = "fault '" + std::string(name) + "' takes no value";
      return false;
    }
    field = true;
    return true;
  };
  auto count = [&](int& field, int lowest) {
    long v = 0;
    if (!has_value || !parse_integer(value, v) || v < lowest || v > 1'000'000) {
      error = "fault '" + std::string(name) + "' needs a number: " + std::string(name) + "=N";
      return false;
    }
    field = static_cast<int>(v);
    return true;
  };
  if (name == "silent") return flag(f.silent);
  if (name == "refuse-erase") return count(f.refuse_erase, 0);
  if (name == "refuse-clear-crc") return flag(f.refuse_clear_crc);
  if (name == "refuse-set-crc") return flag(f.refuse_set_crc);
  if (name == "nak-every") return count(f.nak_every, 1);
  if (name == "wrong-crc") return flag(f.wrong_crc);
  if (name == "silent-after-boot") return flag(f.silent_after_boot);
  if (name == "back-to-bootloader") return flag(f.back_to_bootloader);
  if (name == "unplug-after") return count(f.unplug_after, 1);
  if (name == "slow-replies") return flag(f.slow_replies);
  if (name == "stale-settings") return flag(f.stale_settings);
  error = "unknown fault '" + std::string(text) + "' (see --help for the list)";
  return false;
}

const char* fault_help() {
  return "  silent               never answers anything\n"
         "  refuse-erase=N       \"ef N\" answers \"er\"\n"
         "  refuse-clear-crc     \"si crc 00000000\" answers \"er\"\n"
         "  refuse-set-crc       \"si crc auto\" answers \"er\"\n"
         "  nak-every=N          every N-th record is programmed but acknowledged\n"
         "                       wrongly (\"ok\\r\\n\")\n"
         "  wrong-crc            \"si crc auto\" stores a CRC that differs from the flash\n"
         "  silent-after-boot    the application started by \"bt\" never answers\n"
         "  back-to-bootloader   after \"bt\" the bootloader starts again\n"
         "  unplug-after=N       the device goes away for good after the N-th record\n"
         "  slow-replies         replies start 60 ms late and trickle out 3 ms a byte;\n"
         "                       record acknowledgements take 16 ms\n"
         "  stale-settings       settings set commands answer \"ok\" but keep the old value\n";
}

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

std::string mask_access_code(std::string_view line) {
  auto words = split_words(line);
  if (words.size() >= 2 && words[0] == "op") {
    std::string out = "op ********";
    for (size_t i = 2; i < words.size(); ++i) {
      out += ' ';
      out += words[i];
    }
    return out;
  }
  return std::string(line);
}

bool Instrument::area(int n, uint32_t& base, uint32_t& size) {
  // A 1 MiB STM32F4: four 16 KiB sectors, one of 64 KiB, seven of 128 KiB.
  if (n < 0 || n >= kAreas) return false;
  if (n < 4) {
    base = kFlashBase + 0x4000u * static_cast<uint32_t>(n);
    size = 0x4000u;
  } else if (n == 4) {
    base = kFlashBase + 0x10000u;
    size = 0x10000u;
  } else {
    base = kAppBase + 0x20000u * static_cast<uint32_t>(n - 5);
    size = 0x20000u;
  }
  return true;
}

Instrument::Instrument(InstrumentOptions options)
    : options_(std::move(options)), mode_(options_.start_mode), settings_(options_.settings) {
  code_ = options_.access_code ? *options_.access_code : access_code();
  flash_.assign(kFlashSize, 0xFF);
  // The bootloader in areas 0..4, and a small application with its CRC.
  for (uint32_t i = 0; i < kAppBase - kFlashBase; ++i)
    flash_[i] = static_cast<uint8_t>((i * 13u + 5u) & 0x7Fu);
  for (uint32_t i = 0; i < 0x400; ++i)
    flash_[kAppBase - kFlashBase + i] = static_cast<uint8_t>((i * 31u + 7u) & 0xFFu);
  stored_crc_ = app_crc();
}

uint32_t Instrument::app_crc() const {
  return image_crc(flash_.data() + (kAppBase - kFlashBase), kImageSize);
}

uint8_t Instrument::flash_at(uint32_t address) const {
  if (address < kFlashBase || address - kFlashBase >= kFlashSize) return 0xFF;
  return flash_[address - kFlashBase];
}

int64_t Instrument::wire_us(int64_t bytes) const {
  // 10 bits a byte, rounded once over the whole run so that it does not drift.
  const int64_t baud = options_.baud;
  return baud > 0 ? (bytes * 10'000'000 + baud / 2) / baud : 0;
}

void Instrument::receive(const uint8_t* data, size_t n, int64_t now_us) {
  advance(now_us);
  now_us = now_;
  if (presence_ != Presence::here) return;  // nobody there: the bytes are lost
  // Bytes that find the wire busy queue behind the ones still on it.
  if (now_us >= rx_free_) {
    rx_run_start_ = now_us;
    rx_run_bytes_ = 0;
  }
  int64_t t = now_us;
  for (size_t i = 0; i < n; ++i) {
    t = rx_run_start_ + wire_us(++rx_run_bytes_);
    rx_.push_back({t, data[i]});
    if (data[i] == '\r') rx_ends_.push_back(t);
  }
  rx_free_ = std::max(rx_free_, t);
  advance(now_us);
}

void Instrument::advance(int64_t now_us) {
  if (now_us < now_) now_us = now_;
  // Everything due, in time order; a restart step goes before a byte that
  // arrives at the same moment.
  for (;;) {
    int64_t t_rx = rx_.empty() ? kNever : rx_.front().at;
    int64_t t_dep = depart_at_.value_or(kNever);
    int64_t t_arr = depart_at_ ? kNever : arrive_at_.value_or(kNever);
    int64_t t = std::min({t_rx, t_dep, t_arr});
    if (t > now_us) break;
    if (t == t_dep) {
      depart(t);
    } else if (t == t_arr) {
      arrive(t);
    } else {
      Timed b = rx_.front();
      rx_.pop_front();
      if (b.byte == '\r') rx_ends_.pop_front();
      on_byte(b.byte, b.at);
    }
  }
  now_ = now_us;
}

size_t Instrument::take_output(uint8_t* buf, size_t max, int64_t now_us) {
  advance(now_us);
  size_t n = 0;
  while (n < max && !tx_.empty() && tx_.front().at <= now_us) {
    buf[n++] = tx_.front().byte;
    tx_.pop_front();
  }
  return n;
}

std::optional<int64_t> Instrument::next_event_us() const {
  // Bytes before a line's CR change nothing that can be seen.
  int64_t t = kNever;
  if (!rx_ends_.empty()) t = std::min(t, rx_ends_.front());
  if (!tx_.empty()) t = std::min(t, tx_.front().at);
  if (depart_at_) t = std::min(t, *depart_at_);
  else if (arrive_at_) t = std::min(t, *arrive_at_);
  if (t == kNever) return std::nullopt;
  return t;
}

bool Instrument::attached(int64_t now_us) {
  advance(now_us);
  return presence_ == Presence::here;
}

void Instrument::depart(int64_t at_us) {
  depart_at_.reset();
  ++attachment_;
  rx_.clear();
  rx_ends_.clear();
  tx_.clear();
  line_.clear();
  overflow_ = false;
  unlocked_ = false;
  md_ = "con";
  busy_until_ = at_us;
  rx_free_ = at_us;
  if (next_gone_) {
    presence_ = Presence::gone;
    arrive_at_.reset();
  } else {
    presence_ = Presence::away;
    ++restarts_;
  }
}

void Instrument::arrive(int64_t at_us) {
  arrive_at_.reset();
  presence_ = Presence::here;
  mode_ = next_mode_;
  silent_app_ = mode_ == SimMode::application && next_boot_ &&
                options_.faults.silent_after_boot;
  busy_until_ = at_us;
  rx_free_ = at_us;
}

void Instrument::on_byte(uint8_t byte, int64_t at_us) {
  if (byte == '\n') return;
  if (byte == '\r') {
    std::string line;
    line.swap(line_);
    bool overflow = overflow_;
    overflow_ = false;
    execute(line, at_us, overflow);
    return;
  }
  if (line_.size() < kMaxLine) line_.push_back(static_cast<char>(byte));
  else overflow_ = true;
}

void Instrument::execute(const std::string& line, int64_t at_us, bool overflow) {
  // A long-running server keeps the latest lines only.
  if (received_.size() >= kMaxReceived)
    received_.erase(received_.begin(), received_.begin() + kMaxReceived / 2);
  received_.push_back(overflow ? line.substr(0, 64) + "..." : line);
  if (observer_) observer_(true, mask_access_code(received_.back()));
  if (line.empty()) return;
  if (options_.faults.silent) return;
  if (mode_ == SimMode::application && silent_app_) return;

  int64_t start = std::max(at_us, busy_until_);
  if (depart_at_ && start >= *depart_at_) return;  // going away meanwhile

  Reply reply;
  if (overflow) {
    reply.text = "?";
    reply.delay_us = options_.timing.reply_us;
  } else {
    reply = mode_ == SimMode::application ? run_application(line) : run_bootloader(line);
  }
  if (reply.bytes.empty()) reply.bytes = reply.text + "\n\r";

  int64_t gap = reply.gap_us;
  int64_t first = start + reply.delay_us;
  if (options_.faults.slow_replies && reply.gap_us == 0) {
    first += options_.timing.slow_reply_us;
    gap = options_.timing.slow_gap_us;
  }
  int64_t t = first;
  for (size_t i = 0; i < reply.bytes.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i);
    t = first + k * gap + wire_us(k + 1);
    tx_.push_back({t, static_cast<uint8_t>(reply.bytes[i])});
  }
  busy_until_ = t;
  if (observer_) observer_(false, reply.text);

  if (reply.unplug) {
    next_gone_ = true;
    depart_at_ = t + 1'000;
    arrive_at_.reset();
  } else if (reply.restart) {
    next_gone_ = false;
    next_mode_ = *reply.restart;
    next_boot_ = reply.boot;
    depart_at_ = t + options_.timing.restart_delay_us;
    arrive_at_ = *depart_at_ + options_.timing.restart_us;
  }
}

Instrument::Reply Instrument::run_common(const std::vector<std::string_view>& w, bool& handled) {
  Reply r;
  r.delay_us = options_.timing.reply_us;
  handled = true;
  if (w[0] == "op" && w.size() == 3 && w[2] == "mach") {
    unlocked_ = w[1] == code_;
    r.text = unlocked_ ? "ok" : "er";
  } else if (w[0] == "balle" && w.size() == 1) {
    r.text = "ok";
  } else if (w[0] == "md" && w.size() == 2 && (w[1] == "mach" || w[1] == "con")) {
    md_ = std::string(w[1]);
    r.text = "ok";
  } else {
    handled = false;
  }
  return r;
}

Instrument::Reply Instrument::run_application(const std::string& line) {
  auto w = split_words(line);
  Reply r;
  r.delay_us = options_.timing.reply_us;
  r.text = "?";
  if (w.empty()) return r;
  bool handled = false;
  Reply c = run_common(w, handled);
  if (handled) return c;
  if (w.size() == 1 && w[0] == "bl") {
    r.text = "ok";
    r.restart = SimMode::bootloader;
  } else if (w.size() == 1 && w[0] == "ver") {
    r.text = "?";
  } else if (w.size() == 1 && w[0] == "sn") {
    r.text = options_.serial_number;
  } else if (w.size() == 1 && w[0] == "vr") {
    r.text = options_.app_version;
  } else if (w.size() == 2 && w[0] == "sd" && (w[1] == "imp" || w[1] == "met")) {
    settings_ = w[1] == "imp" ? imperial_defaults() : metric_defaults();
    r.text = "ok";
  } else {
    const SimSettings before = settings_;
    Reply s = settings_command(w, handled);
    if (options_.faults.stale_settings) settings_ = before;
    if (handled) return s;
  }
  return r;
}

Instrument::Reply Instrument::settings_command(const std::vector<std::string_view>& w,
                                               bool& handled) {
  Reply r;
  r.delay_us = options_.timing.reply_us;
  handled = true;
  SimSettings& s = settings_;
  const std::string_view cmd = w[0];
  const bool get = cmd.size() == 2 && cmd[0] == 'g';
  const bool put = cmd.size() == 2 && cmd[0] == 's';
  if (!get && !put) {
    handled = false;
    return r;
  }
  const char group = cmd[1];
  const bool known_group =
      group == 'u' || group == 'a' || group == 'f' || group == 'v' || group == 't';
  const std::string_view name = w.size() > 1 ? w[1] : std::string_view();
  // get: exactly "gX name"; set: "sX name value". Codes take an index first.
  const size_t want = (group == 't' ? 3 : 2) + (put ? 1 : 0);
  if (w.size() != want) {
    handled = known_group;
    r.text = put ? "er" : "?";
    return r;
  }
  const std::string_view arg = put ? w.back() : std::string_view();
  auto ok = [&r] {
    r.text = "ok";
    return r;
  };
  auto er = [&r] {
    r.text = "er";
    return r;
  };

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
      r.text = v >= 0 && v < static_cast<int>(l.words->size()) ? std::string((*l.words)[v]) : "?";
      return r;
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
  auto set_alt = [&](double& field) {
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
  auto set_rate = [&](double& field) {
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
        r.text = show_alt(f);
        return r;
      }
      return set_alt(f);
    }
    if (name == "clmb" || name == "desc") {
      double& f = name == "clmb" ? s.clmb_mps : s.desc_mps;
      if (get) {
        r.text = f < 0.001 ? "off" : show_rate(f);
        return r;
      }
      return set_rate(f);
    }
    if (name == "topt") {
      if (get) {
        if (s.topt_c < kOffTopC) r.text = "off";
        else r.text = format_int(std::lround(s.temp == 1 ? s.topt_c : s.topt_c * 1.8 + 32));
        return r;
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
      r.text = format_int(s.dat);
      return r;
    }
    long v = 0;
    if (!parse_integer(arg, v) || v < 0 || v > 222) return er();
    s.dat = static_cast<int>(v);
    return ok();
  } else if (group == 'v') {
    if (name == "resp") {
      if (get) {
        r.text = format_1(s.resp_s);
        return r;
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
      r.text = t < 0.001 ? "off" : show_rate(t);
      return r;
    }
    if (put && (name == "clmb" || name == "desc")) {
      return set_rate(name == "clmb" ? s.clmbt_mps : s.desct_mps);
    }
  } else if (group == 't' && (name == "top" || name == "amb")) {
    long index = 0;
    const long slots = name == "top" ? 4 : 2;
    if (!parse_integer(w[2], index) || index < 1 || index > slots) {
      r.text = put ? "er" : "?";
      return r;
    }
    int& code = name == "top" ? s.top[index - 1] : s.amb[index - 1];
    if (get) {
      r.text = code == 0 ? "off" : format_int(code);
      return r;
    }
    long v = 0;
    if (!parse_integer(arg, v) || v < 0 || v > 9999) return er();
    code = static_cast<int>(v);
    return ok();
  }
  // A known group with an unknown name.
  handled = known_group;
  r.text = put ? "er" : "?";
  return r;
}

Instrument::Reply Instrument::run_bootloader(const std::string& line) {
  Reply r;
  r.delay_us = options_.timing.reply_us;
  r.text = "?";
  // The record command: "sr " and the record as it stands.
  if (line.size() >= 3 && line.compare(0, 3, "sr ") == 0) return program_record(line.substr(3));
  auto w = split_words(line);
  if (w.empty()) return r;
  bool handled = false;
  Reply c = run_common(w, handled);
  if (handled) return c;
  const SimFaults& f = options_.faults;
  if (w.size() == 1 && w[0] == "ver") {
    r.text = options_.boot_version;
  } else if (w.size() == 2 && w[0] == "ef") {
    long n = -1;
    uint32_t base = 0, size = 0;
    r.text = "er";
    if (!unlocked_ || !parse_integer(w[1], n) || n < kFirstAppArea ||
        !area(static_cast<int>(n), base, size) || n == f.refuse_erase)
      return r;
    std::fill_n(flash_.begin() + (base - kFlashBase), size, uint8_t{0xFF});
    r.text = "ok";
    r.delay_us = options_.timing.erase_us * size / 0x20000u;
  } else if (w.size() == 3 && w[0] == "si" && w[1] == "crc") {
    r.text = "er";
    if (!unlocked_) return r;
    if (w[2] == "auto") {
      if (f.refuse_set_crc) return r;
      const uint32_t crc = app_crc();
      stored_crc_ = f.wrong_crc ? crc ^ 0xA5A5A5A5u : crc;
      r.text = "ok";
      r.delay_us = options_.timing.crc_us;
      return r;
    }
    if (w[2].size() != 8) return r;
    uint32_t v = 0;
    for (char ch : w[2]) {
      int d = hexval(ch);
      if (d < 0) return r;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    if (v == 0 && f.refuse_clear_crc) return r;
    stored_crc_ = v;
    r.text = "ok";
    r.delay_us = options_.timing.reply_us * 5;
  } else if (w.size() == 2 && w[0] == "gi" && w[1] == "crc") {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(stored_crc_));
    r.text = buf;
  } else if (w.size() == 1 && w[0] == "bt") {
    r.text = "ok";
    // The bootloader starts the application only when the stored CRC
    // matches what is in flash.
    const bool valid = app_crc() == stored_crc_;
    r.restart = valid && !f.back_to_bootloader ? SimMode::application : SimMode::bootloader;
    r.boot = true;
  }
  return r;
}

Instrument::Reply Instrument::program_record(std::string_view rec) {
  Reply r;
  r.delay_us = options_.timing.record_us;
  const SimFaults& f = options_.faults;
  ++records_seen_;
  auto ack = [&](bool good) {
    bool nak_fault = good && f.nak_every > 0 && records_seen_ % static_cast<size_t>(f.nak_every) == 0;
    if (good && !nak_fault) ++records_;
    r.bytes = !good ? "er\n\r" : nak_fault ? "ok\r\n" : "ok\n\r";
    r.text = !good ? "er" : "ok";
    if (f.slow_replies) r.gap_us = options_.timing.slow_ack_gap_us;
    if (f.unplug_after > 0 && records_seen_ == static_cast<size_t>(f.unplug_after))
      r.unplug = true;
    return r;
  };
  while (!rec.empty() && (rec.back() == ' ' || rec.back() == '\t')) rec.remove_suffix(1);
  if (!unlocked_ || rec.size() < 4 || rec[0] != 'S') return ack(false);
  const char type = rec[1];
  if (type == '0' || type == '7' || type == '8' || type == '9') return ack(true);
  if (type != '3') return ack(false);
  // S3: count, four address bytes, data, checksum; the count covers all but
  // itself.
  std::string_view hex = rec.substr(2);
  if (hex.size() % 2 != 0) return ack(false);
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexval(hex[i]), lo = hexval(hex[i + 1]);
    if (hi < 0 || lo < 0) return ack(false);
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  if (bytes.size() < 6 || bytes[0] != bytes.size() - 1) return ack(false);
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  if ((sum & 0xFFu) != 0xFFu) return ack(false);
  uint32_t address = (uint32_t{bytes[1]} << 24) | (uint32_t{bytes[2]} << 16) |
                     (uint32_t{bytes[3]} << 8) | bytes[4];
  const size_t len = bytes.size() - 6;
  // Only the application areas, and only erased bytes, can be programmed.
  if (address < kAppBase || address - kFlashBase > kFlashSize ||
      len > kFlashSize - (address - kFlashBase))
    return ack(false);
  uint8_t* dst = flash_.data() + (address - kFlashBase);
  for (size_t i = 0; i < len; ++i)
    if (dst[i] != 0xFF) return ack(false);
  std::memcpy(dst, bytes.data() + 5, len);
  return ack(true);
}

}  // namespace mrx
