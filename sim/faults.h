// The faults the simulated instrument shows on request. One table
// (sim_fault_table) names each, says whether it takes a number and what it
// does; parse_fault, fault_help and mrxsim --help all come from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/timing.h"

namespace mrx {

struct SimFaults {
  bool silent = false;
  int refuse_erase = -1;  // area number, -1: none
  bool refuse_clear_crc = false;
  bool refuse_set_crc = false;
  int nak_every = 0;  // 0: none
  bool wrong_crc = false;
  bool crc_not_hex = false;
  bool silent_after_boot = false;
  bool back_to_bootloader = false;
  int unplug_after = 0;  // records, 0: none
  bool slow_replies = false;
  bool stale_settings = false;
  bool refuse_defaults = false;
  int babble = -1;  // -1: none, 0: from power-on, N: after N records
  int babble_fast = 0;     // records, 0: none
  int babble_trickle = 0;  // records, 0: none
  int mute_after = 0;      // records, 0: none
  // Moments counted in command lines received since power-on (1: the first).
  int power_loss = 0;
  int port_rename = 0;
  int stall = 0;
  int long_restart = 0;  // the N-th restart, 0: none
  int flip_record = 0;   // the N-th record, 0: none
  int flip_reply = 0;    // the N-th reply, 0: none
  int lose_ack = 0;      // the N-th record, 0: none
  int late_ack = 0;
  int dup_ack = 0;
  bool crc_garbage = false;
  bool crc_short = false;
  bool crc_wrong_reply = false;
  bool id_garbage = false;
  bool id_silent = false;
  bool refuse_access = false;

  // The finer points of the faults above, for in-process callers (mrxsim
  // uses these defaults).
  int64_t cut_after_us = 0;        // power-loss, port-rename, stall: after the line arrived
                                   // (0: as it arrives; the line is lost)
  int64_t power_off_us = -1;       // power-loss: how long, -1: the restart time
  int64_t long_restart_us = 30'000'000;
  int64_t late_ack_us = 60'000;
  size_t flip_at = 5;              // byte of the line (from "sr "), or of the reply
  uint8_t flip_mask = 0x01;
};

struct SimFaultSpec {
  const char* name;            // "refuse-erase"
  int SimFaults::*number;      // the fault's number (name=N); null for a flag
  bool SimFaults::*flag;       // the flag; null for a numbered fault
  int lowest;                  // the smallest number taken
  // What it does. "{reply}", "{gap}" and "{ack_gap}" stand for the slow
  // timing in milliseconds.
  const char* help;
  // A numbered fault that may also stand alone (shown "name[=N]"); alone
  // it sets its number to 0.
  bool bare = false;
};

const std::vector<SimFaultSpec>& sim_fault_table();

// Adds the fault named by text ("nak-every=3") to faults. On an unknown name
// or a bad number returns false and sets error.
bool parse_fault(std::string_view text, SimFaults& faults, std::string& error);
// One entry per fault ("  nak-every=N  ..."), for --help, with the timing
// values of the slow faults.
std::string fault_help(const SimTiming& timing = {});

}  // namespace mrx
