#include "sim/instrument.h"

#include <algorithm>
#include <limits>

#include "sim/words.h"

namespace mrx {

namespace {

constexpr size_t kMaxLine = 2048;  // longer lines are refused, not stored
constexpr size_t kMaxReceived = 1'000'000;  // lines kept in the record
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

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

Instrument::Instrument(InstrumentOptions options)
    : options_(std::move(options)), mode_(options_.start_mode), settings_(options_.settings) {
  code_ = options_.access_code ? *options_.access_code : kSimAccessCode;
  stored_crc_ = flash_.app_crc();  // the application in flash is valid
}

int64_t Instrument::wire_us(int64_t bytes) const {
  // 10 bits a byte, rounded once over the whole run so that it does not drift.
  const int64_t baud = options_.baud;
  return baud > 0 ? (bytes * 10'000'000 + baud / 2) / baud : 0;
}

void Instrument::receive(const uint8_t* data, size_t n, int64_t now_us) {
  advance(now_us);
  now_us = now_;
  if (presence_ != Presence::here || stalled_) return;  // nobody reads: the bytes are lost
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

int64_t Instrument::babble_gap_us() const {
  if (babble_gap_now_ > 0) return babble_gap_now_;
  return options_.baud > 0 ? std::max<int64_t>(1, wire_us(1)) : options_.timing.babble_gap_us;
}

void Instrument::advance(int64_t now_us) {
  if (now_us < now_) now_us = now_;
  // babble from power-on begins at the first moment the model sees.
  if (!babble_next_us_ && options_.faults.babble == 0) babble_next_us_ = now_us;
  // Everything due, in time order; a restart step goes before a byte that
  // arrives at the same moment.
  for (;;) {
    int64_t t_rx = rx_.empty() ? kNever : rx_.front().at;
    int64_t t_dep = depart_at_.value_or(kNever);
    int64_t t_arr = depart_at_ ? kNever : arrive_at_.value_or(kNever);
    int64_t t_cut = cut_ ? cut_->first : kNever;
    int64_t t = std::min({t_rx, t_dep, t_arr, t_cut});
    if (t > now_us) break;
    if (t == t_cut) {
      const Cut what = cut_->second;
      cut_.reset();
      cut(what, t);
    } else if (t == t_dep) {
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
  for (; n < max; ++n) {
    const bool reply_due = !tx_.empty() && tx_.front().at <= now_us;
    const bool noise_due = babbling() && *babble_next_us_ <= now_us;
    if (noise_due && (!reply_due || *babble_next_us_ < tx_.front().at)) {
      // Noise as a floating line gives it: any byte but CR and LF.
      uint8_t b;
      do {
        b = static_cast<uint8_t>(babble_seed_ * 37u + 11u);
        ++babble_seed_;
      } while (b == '\r' || b == '\n');
      buf[n] = b;
      *babble_next_us_ += babble_gap_us();
    } else if (reply_due) {
      buf[n] = tx_.front().byte;
      tx_.pop_front();
    } else {
      break;
    }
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
  if (cut_) t = std::min(t, cut_->first);
  if (babbling()) t = std::min(t, *babble_next_us_);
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

void Instrument::cut(Cut what, int64_t at_us) {
  const SimFaults& f = options_.faults;
  switch (what) {
    case Cut::power:
      cut_power(at_us, at_us + (f.power_off_us >= 0 ? f.power_off_us
                                                    : options_.timing.restart_us));
      break;
    case Cut::rename:
      // The device runs on; its port comes back under another name.
      ++renames_;
      if (presence_ == Presence::here) {
        next_gone_ = false;
        next_mode_ = mode_;
        next_boot_ = false;
        depart_at_ = at_us;
        arrive_at_ = at_us + options_.timing.restart_us;
      }
      break;
    case Cut::stall:
      stalled_ = true;
      break;
  }
}

void Instrument::begin_underway(uint32_t address, size_t len, bool erase) {
  Underway u;
  u.address = address;
  u.erase = erase;
  u.stored_crc = stored_crc_;
  for (size_t i = 0; i < len; ++i) u.before.push_back(flash_.at(address + static_cast<uint32_t>(i)));
  underway_ = std::move(u);
}

void Instrument::cut_power(int64_t at_us, std::optional<int64_t> back_at_us) {
  if (underway_ && underway_->end >= 0 && at_us < underway_->end) {
    // Cut short: what it had not got to stays as it was.
    const Underway& u = *underway_;
    size_t done = 0;
    if (u.erase && u.end > u.start)
      done = static_cast<size_t>(static_cast<double>(u.before.size()) *
                                 static_cast<double>(std::max<int64_t>(0, at_us - u.start)) /
                                 static_cast<double>(u.end - u.start));
    if (done < u.before.size())
      flash_.restore(u.address + static_cast<uint32_t>(done), u.before.data() + done,
                     u.before.size() - done);
    stored_crc_ = u.stored_crc;
  }
  underway_.reset();
  if (presence_ == Presence::here) {
    next_gone_ = true;
    depart(at_us);
    next_gone_ = false;
  } else {
    presence_ = Presence::gone;
  }
  depart_at_.reset();
  arrive_at_ = back_at_us;
  next_power_up_ = true;
  powered_ = false;
  // A hung or mute firmware starts afresh at power-up.
  stalled_ = false;
  muted_ = false;
}

void Instrument::power_off(int64_t at_us) {
  advance(at_us);
  cut_power(now_, std::nullopt);
}

void Instrument::power_on(int64_t at_us) {
  advance(at_us);
  if (powered_) return;
  arrive_at_ = now_;
  advance(now_);
}

void Instrument::clear_faults() {
  options_.faults = SimFaults{};
  babble_next_us_.reset();
  babble_gap_now_ = 0;
  stalled_ = false;
  muted_ = false;
  silent_app_ = false;
  cut_.reset();
}

void Instrument::arrive(int64_t at_us) {
  arrive_at_.reset();
  presence_ = Presence::here;
  if (next_power_up_) {
    // The bootloader checks the application's stored CRC at power-up.
    next_mode_ = flash_.app_crc() == stored_crc_ ? SimMode::application : SimMode::bootloader;
    next_boot_ = false;
    next_power_up_ = false;
    powered_ = true;
  }
  mode_ = next_mode_;
  silent_app_ = mode_ == SimMode::application && next_boot_ &&
                options_.faults.silent_after_boot;
  busy_until_ = at_us;
  rx_free_ = at_us;
  if (babble_next_us_) babble_next_us_ = at_us;  // the noise goes on after a restart
}

void Instrument::on_byte(uint8_t byte, int64_t at_us) {
  if (stalled_) return;
  const SimFaults& f = options_.faults;
  // flip-record: a byte of that record (its CR included) changes on the wire.
  if (!flipped_ && f.flip_record > 0 && !overflow_ && line_.size() == f.flip_at &&
      f.flip_at >= 3 && line_.compare(0, 3, "sr ") == 0 &&
      due(f.flip_record, records_started_)) {
    byte ^= f.flip_mask;
    flipped_ = true;
  }
  if (byte == '\n') return;
  if (byte == '\r') {
    std::string line;
    line.swap(line_);
    bool overflow = overflow_;
    overflow_ = false;
    ++lines_seen_;
    // The faults that strike as a line arrives.
    const std::pair<int, Cut> cuts[] = {
        {f.power_loss, Cut::power}, {f.port_rename, Cut::rename}, {f.stall, Cut::stall}};
    for (const auto& [moment, what] : cuts) {
      if (!due(moment, lines_seen_)) continue;
      if (f.cut_after_us <= 0) {
        cut(what, at_us);
        return;  // the line is lost
      }
      cut_ = {at_us + f.cut_after_us, what};
    }
    execute(line, at_us, overflow);
    return;
  }
  if (line_.size() < kMaxLine) {
    line_.push_back(static_cast<char>(byte));
    if (line_.size() == 3 && line_ == "sr ") ++records_started_;
  } else {
    overflow_ = true;
  }
}

void Instrument::execute(const std::string& line, int64_t at_us, bool overflow) {
  // A long-running server keeps the latest lines only.
  if (received_.size() >= kMaxReceived)
    received_.erase(received_.begin(), received_.begin() + kMaxReceived / 2);
  received_.push_back(overflow ? line.substr(0, 64) + "..." : line);
  if (observer_) observer_(true, mask_access_code(received_.back()));
  if (line.empty()) return;
  if (options_.faults.silent || muted_) return;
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
  if (reply.mute) reply.bytes.clear();
  else if (reply.bytes.empty()) reply.bytes = reply.text + "\n\r";
  if (!reply.bytes.empty() && due(options_.faults.flip_reply, ++replies_))
    reply.bytes[std::min(options_.faults.flip_at, reply.bytes.size() - 1)] ^=
        static_cast<char>(options_.faults.flip_mask);

  int64_t gap = reply.gap_us;
  int64_t first = start + reply.delay_us;
  if (options_.faults.slow_replies && reply.gap_us == 0) {
    first += options_.timing.slow_reply_us;
    gap = options_.timing.slow_gap_us;
  }
  if (underway_ && underway_->end < 0) {  // begun by this command
    underway_->start = start;
    underway_->end = first;
  }
  int64_t t = first;
  for (size_t i = 0; i < reply.bytes.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i);
    t = first + k * gap + wire_us(k + 1);
    tx_.push_back({t, static_cast<uint8_t>(reply.bytes[i])});
  }
  busy_until_ = t;
  if (observer_) observer_(false, reply.text);
  if (reply.babble && !babble_next_us_) {
    babble_next_us_ = t;
    babble_gap_now_ = reply.babble_gap_us;
  }
  if (reply.mute_after) muted_ = true;

  if (reply.unplug) {
    next_gone_ = true;
    depart_at_ = t + 1'000;
    arrive_at_.reset();
  } else if (reply.restart) {
    next_gone_ = false;
    next_mode_ = *reply.restart;
    next_boot_ = reply.boot;
    depart_at_ = t + options_.timing.restart_delay_us;
    const bool long_one = due(options_.faults.long_restart, static_cast<size_t>(++restarts_begun_));
    arrive_at_ = *depart_at_ + (long_one ? options_.faults.long_restart_us
                                         : options_.timing.restart_us);
  }
}

Instrument::Reply Instrument::reply(std::string text) const {
  Reply r;
  r.text = std::move(text);
  r.delay_us = options_.timing.reply_us;
  return r;
}

std::optional<Instrument::Reply> Instrument::run_common(const std::vector<std::string_view>& w) {
  if (w[0] == "op" && w.size() == 3 && w[2] == "mach") {
    unlocked_ = w[1] == code_ && !options_.faults.refuse_access;
    return reply(unlocked_ ? "ok" : "er");
  }
  if (w[0] == "balle" && w.size() == 1) return reply("ok");
  if (w[0] == "md" && w.size() == 2 && (w[1] == "mach" || w[1] == "con")) {
    md_ = std::string(w[1]);
    return reply("ok");
  }
  return std::nullopt;
}

Instrument::Reply Instrument::run_application(const std::string& line) {
  auto w = split_words(line);
  if (w.empty()) return reply("?");
  if (std::optional<Reply> c = run_common(w)) return *c;
  if (w.size() == 1 && w[0] == "bl") {
    Reply r = reply("ok");
    r.restart = SimMode::bootloader;
    return r;
  }
  if (w.size() == 1 && w[0] == "ver") return reply("?");
  if (w.size() == 1 && (w[0] == "sn" || w[0] == "vr")) {
    Reply r = reply(w[0] == "sn" ? options_.serial_number : options_.app_version);
    if (options_.faults.id_garbage) r.text = "\xfe\x01#\x7f\xc3\x9f\x1b[2J\x08\xff";
    r.mute = options_.faults.id_silent;
    return r;
  }
  if (w.size() == 2 && w[0] == "sd" && (w[1] == "imp" || w[1] == "met")) {
    if (options_.faults.refuse_defaults) return reply("err");
    settings_ = w[1] == "imp" ? imperial_defaults() : metric_defaults();
    return reply("ok");
  }
  const SimSettings before = settings_;
  std::optional<std::string> s = settings_command(settings_, w);
  if (options_.faults.stale_settings) settings_ = before;
  if (s) return reply(std::move(*s));
  return reply("?");
}

}  // namespace mrx
