#include "sim/faults.h"

#include <algorithm>

#include "sim/words.h"

namespace mrx {

const std::vector<SimFaultSpec>& sim_fault_table() {
  static const std::vector<SimFaultSpec> table = {
      {"silent", nullptr, &SimFaults::silent, 0, "never answers anything"},
      {"refuse-erase", &SimFaults::refuse_erase, nullptr, 0, "\"ef N\" answers \"er\""},
      {"refuse-clear-crc", nullptr, &SimFaults::refuse_clear_crc, 0,
       "\"si crc 00000000\" answers \"er\""},
      {"refuse-set-crc", nullptr, &SimFaults::refuse_set_crc, 0, "\"si crc auto\" answers \"er\""},
      {"nak-every", &SimFaults::nak_every, nullptr, 1,
       "every N-th record is programmed but acknowledged wrongly (\"ok\\r\\n\")"},
      {"wrong-crc", nullptr, &SimFaults::wrong_crc, 0,
       "\"si crc auto\" stores a CRC that differs from the flash"},
      {"crc-not-hex", nullptr, &SimFaults::crc_not_hex, 0,
       "\"gi crc\" answers the right CRC with a blank before it: not hexadecimal text"},
      {"silent-after-boot", nullptr, &SimFaults::silent_after_boot, 0,
       "the application started by \"bt\" never answers"},
      {"back-to-bootloader", nullptr, &SimFaults::back_to_bootloader, 0,
       "after \"bt\" the bootloader starts again"},
      {"unplug-after", &SimFaults::unplug_after, nullptr, 1,
       "the device goes away for good once it has answered the N-th record"},
      {"slow-replies", nullptr, &SimFaults::slow_replies, 0,
       "replies start {reply} ms late and trickle out {gap} ms a byte; record "
       "acknowledgements {ack_gap} ms a byte (still inside the link's allowances)"},
      {"stale-settings", nullptr, &SimFaults::stale_settings, 0,
       "settings set commands answer \"ok\" but keep the old value"},
      {"refuse-defaults", nullptr, &SimFaults::refuse_defaults, 0,
       "\"sd imp\" and \"sd met\" answer \"err\" and keep the settings"},
      {"babble", &SimFaults::babble, nullptr, 1,
       "the port never stops sending (noise without CR or LF, at wire speed), from "
       "power-on or after the N-th record",
       true},
      {"babble-fast", &SimFaults::babble_fast, nullptr, 1,
       "after the N-th record the port sends noise at about 16 KB/s without end"},
      {"babble-trickle", &SimFaults::babble_trickle, nullptr, 1,
       "after the N-th record the port sends one noise byte every 20 ms without end"},
      {"mute-after", &SimFaults::mute_after, nullptr, 1,
       "acknowledges N records, then answers nothing at all"},
      {"power-loss", &SimFaults::power_loss, nullptr, 1,
       "the power fails as the N-th command line arrives (the line is lost); the flash "
       "keeps what was written; at power-up, after the restart time, the bootloader runs "
       "when the application's stored CRC does not match the flash"},
      {"port-rename", &SimFaults::port_rename, nullptr, 1,
       "the port vanishes as the N-th command line arrives and comes back after the "
       "restart time under another name (the device runs on)"},
      {"stall", &SimFaults::stall, nullptr, 1,
       "stops reading as the N-th command line arrives: writes to the port block"},
      {"long-restart", &SimFaults::long_restart, nullptr, 1,
       "the N-th restart keeps the port away for 30 s"},
      {"flip-record", &SimFaults::flip_record, nullptr, 1,
       "a bit of the N-th record's count is flipped on its way in: the record is refused"},
      {"flip-reply", &SimFaults::flip_reply, nullptr, 1,
       "a bit of the N-th reply (acknowledgements counted) is flipped on its way out "
       "(its 6th byte, or its last)"},
      {"lose-ack", &SimFaults::lose_ack, nullptr, 1,
       "the N-th record is programmed but not acknowledged"},
      {"late-ack", &SimFaults::late_ack, nullptr, 1,
       "the N-th record's acknowledgement comes 60 ms late"},
      {"dup-ack", &SimFaults::dup_ack, nullptr, 1,
       "the N-th record is acknowledged twice"},
      {"crc-garbage", nullptr, &SimFaults::crc_garbage, 0, "\"gi crc\" answers noise"},
      {"crc-short", nullptr, &SimFaults::crc_short, 0,
       "\"gi crc\" answers the first five digits of the CRC"},
      {"crc-wrong-reply", nullptr, &SimFaults::crc_wrong_reply, 0,
       "\"gi crc\" answers a CRC other than the one stored"},
      {"id-garbage", nullptr, &SimFaults::id_garbage, 0,
       "the application answers \"sn\" and \"vr\" with noise"},
      {"id-silent", nullptr, &SimFaults::id_silent, 0,
       "the application does not answer \"sn\" and \"vr\""},
      {"refuse-access", nullptr, &SimFaults::refuse_access, 0,
       "\"op <code> mach\" answers \"er\" whatever the code: the flash stays locked"},
  };
  return table;
}

namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string ms(int64_t us) {
  // Whole milliseconds where they are whole, else one decimal.
  if (us % 1000 == 0) return std::to_string(us / 1000);
  return std::to_string(us / 1000) + "." + std::to_string((us % 1000) / 100);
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
  for (const SimFaultSpec& fault : sim_fault_table()) {
    if (name != fault.name) continue;
    if (fault.flag) {
      if (has_value) {
        error = "fault '" + std::string(name) + "' takes no value";
        return false;
      }
      f.*fault.flag = true;
      return true;
    }
    if (!has_value && fault.bare) {
      f.*fault.number = 0;
      return true;
    }
    long v = 0;
    if (!has_value || !parse_integer(value, v) || v < fault.lowest || v > 1'000'000) {
      error = "fault '" + std::string(name) + "' needs a number: " + std::string(name) + "=N";
      return false;
    }
    f.*fault.number = static_cast<int>(v);
    return true;
  }
  error = "unknown fault '" + std::string(text) + "' (see --help for the list)";
  return false;
}

std::string fault_help(const SimTiming& timing) {
  constexpr size_t kColumn = 23;  // where the texts start
  constexpr size_t kWidth = 79;
  std::string out;
  for (const SimFaultSpec& fault : sim_fault_table()) {
    std::string text = fault.help;
    replace_all(text, "{reply}", ms(timing.slow_reply_us));
    replace_all(text, "{gap}", ms(timing.slow_gap_us));
    replace_all(text, "{ack_gap}", ms(timing.slow_ack_gap_us));
    std::string line = std::string("  ") + fault.name + (fault.bare ? "[=N]" : fault.number ? "=N" : "");
    line.resize(std::max(kColumn, line.size() + 1), ' ');
    // Word-wrapped under the text column.
    size_t pos = 0;
    while (pos < text.size()) {
      size_t room = kWidth - line.size();
      size_t end = text.size() - pos <= room ? text.size() : text.rfind(' ', pos + room);
      if (end == std::string::npos || end <= pos) end = std::min(text.size(), pos + room);
      line += text.substr(pos, end - pos);
      out += line + "\n";
      pos = end < text.size() && text[end] == ' ' ? end + 1 : end;
      line.assign(kColumn, ' ');
    }
  }
  return out;
}

}  // namespace mrx
