// The bootloader of the instrument model: erase, record programming, CRC,
// boot.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "sim/words.h"

namespace mrx {

Instrument::Reply Instrument::run_bootloader(const std::string& line) {
  Reply r = reply("?");
  // The record command: "sr " and the record as it stands.
  if (line.size() >= 3 && line.compare(0, 3, "sr ") == 0) return program_record(line.substr(3));
  auto w = split_words(line);
  if (w.empty()) return r;
  if (std::optional<Reply> c = run_common(w)) return *c;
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
    begin_underway(base, size, true);
    flash_.erase(static_cast<int>(n));
    r.text = "ok";
    r.delay_us = options_.timing.erase_us * size / 0x20000u;
  } else if (w.size() == 3 && w[0] == "si" && w[1] == "crc") {
    r.text = "er";
    if (!unlocked_) return r;
    if (w[2] == "auto") {
      if (f.refuse_set_crc) return r;
      const uint32_t crc = flash_.app_crc();
      begin_underway(0, 0, false);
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
    begin_underway(0, 0, false);
    stored_crc_ = v;
    r.text = "ok";
    r.delay_us = options_.timing.reply_us * 5;
  } else if (w.size() == 2 && w[0] == "gi" && w[1] == "crc") {
    const uint32_t crc = f.crc_wrong_reply ? stored_crc_ ^ 0x00100000u : stored_crc_;
    char buf[16];
    std::snprintf(buf, sizeof buf, f.crc_not_hex ? " %08X" : "%08X", static_cast<unsigned>(crc));
    r.text = buf;
    if (f.crc_short) r.text.resize(5);
    if (f.crc_garbage) r.text = "\x8f%Zq\xe3!\x01k";
  } else if (w.size() == 1 && w[0] == "bt") {
    r.text = "ok";
    // The bootloader starts the application only when the stored CRC
    // matches what is in flash.
    const bool valid = flash_.app_crc() == stored_crc_;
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
    if (f.babble > 0 && records_seen_ == static_cast<size_t>(f.babble)) r.babble = true;
    if (due(f.babble_fast, records_seen_)) {
      r.babble = true;
      r.babble_gap_us = 62;  // about 16 KB/s
    }
    if (due(f.babble_trickle, records_seen_)) {
      r.babble = true;
      r.babble_gap_us = 20'000;
    }
    if (due(f.mute_after, records_seen_)) r.mute_after = true;
    if (due(f.lose_ack, records_seen_)) r.mute = true;
    if (due(f.late_ack, records_seen_)) r.delay_us += f.late_ack_us;
    if (due(f.dup_ack, records_seen_)) r.bytes += r.bytes;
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
  begin_underway(address, len, false);
  if (!flash_.program(address, bytes.data() + 5, len)) {
    underway_.reset();
    return ack(false);
  }
  return ack(true);
}

}  // namespace mrx
