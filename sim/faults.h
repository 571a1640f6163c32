// The faults the simulated instrument shows on request. One table
// (sim_fault_table) names each, says whether it takes a number and what it
// does; parse_fault, fault_help and mrxsim --help all come from it.
#pragma once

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
