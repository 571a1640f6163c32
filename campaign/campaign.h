// The fault campaign: the real update (the window's presenter, its bindings
// and the update sequence) against the simulated instrument in virtual time,
// each run with one fault at one moment, and a fault-free recovery after
// every failure. The judge is the simulator: its flash, by its own CRC.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "sim/faults.h"

namespace mrx::campaign {

struct GenLoadfile;

// What a run does, drawn from the seed and the run's number.
struct Plan {
  int run = 0;
  int records = 0;
  int bytes_per_record = 16;
  std::string fault;  // the kind, "none" for a fault-free run
  std::string at;     // where it strikes
  SimFaults faults;
  bool permanent = false;        // no update gets past it: no recovery required
  bool replug = false;           // the user replugs (a power cycle) before the recovery
  uint64_t content_seed = 0;     // the loadfile's bytes
  // A kept case: what it found, held to a tighter account.
  bool kept = false;
  std::optional<double> max_virtual_s;        // the update's own time
  std::optional<int> expect_unacknowledged;   // the count the log gives
};

struct RunResult {
  Plan plan;
  std::string outcome;  // "success", "failed"
  uint32_t flash_crc = 0;     // right after the run, before any recovery
  uint32_t loadfile_crc = 0;
  std::optional<bool> recovered;  // none when no recovery was run
  double virtual_s = 0;
  std::optional<int> unacknowledged;
  std::vector<std::string> log;           // the update's log
  std::vector<std::string> recovery_log;  // the recovery's, when one ran
  std::vector<std::string> violations;  // each breach of the promise
  std::vector<uint8_t> flash;           // the application flash, when asked for
};

// The fault kinds, in the order of the table.
const std::vector<std::string>& fault_kinds();

// The command lines of a fault-free update of a loadfile with records
// records, learnt from one small fault-free update: those before the first
// record and those after the last.
struct Layout {
  std::vector<std::string> before;  // "op", "balle", "bl", ...
  std::vector<std::string> after;   // "si crc auto", ...
  size_t lines(int records) const { return before.size() + static_cast<size_t>(records) + after.size(); }
};

struct Settings {
  uint64_t seed = 1;
  int max_records = 0;  // 0: up to a full image
  bool keep_flash = false;
};

// The longest virtual time an update of that many records may take.
double bound_s(int records);

class Campaign {
 public:
  // Runs in a private working folder (the window's report and loadfile
  // folders follow the current folder).
  explicit Campaign(Settings settings);
  ~Campaign();
  Campaign(const Campaign&) = delete;
  Campaign& operator=(const Campaign&) = delete;

  // False, with why, when the fault-free reference update did not succeed.
  bool ready(std::string& why) const;

  Plan draw(int run) const;
  // The exhaustive runs over one small loadfile: the power lost at every
  // command line, a flipped byte in every record.
  std::vector<Plan> exhaustive() const;
  // The cases that found a fault, kept.
  std::vector<Plan> kept() const;
  RunResult run(const Plan& plan) const;

 private:
  // The run; heard gets the command lines the instrument received.
  RunResult execute(const Plan& plan, std::vector<std::string>* heard) const;

  Settings settings_;
  std::string work_;
  mutable std::unique_ptr<GenLoadfile> last_loadfile_;
  mutable std::tuple<int, int, uint64_t> last_recipe_;
  Layout layout_;
  std::string reference_error_;
};

}  // namespace mrx::campaign
