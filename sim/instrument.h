// A model of the MRX5 as seen from its serial port: bytes in, bytes out,
// with its own notion of time. Application firmware (settings, identity,
// restart into the bootloader) and bootloader (flash erase, programming, CRC,
// boot). No toolkit, no OS: the transports (the pty server of mrxsim and the
// in-process device of sim_device.h) feed it bytes and the current time and
// take the bytes it sends, each stamped with the time it is on the wire.
//
// Time is in microseconds on a monotonic axis chosen by the caller. Every
// call that takes a time first brings the model up to that time; times must
// not go backwards.
//
// Framing: a command is a line ended by CR; LF is ignored. Replies are the
// reply text followed by LF CR (the line end the bootloader's record
// acknowledgement "ok\n\r" uses). An empty line gets no reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mrx {

enum class SimMode { application, bootloader };

// Faults on request. Names (for --fault and parse_fault):
//   silent               never answers anything
//   refuse-erase=N       "ef N" answers "er"
//   refuse-clear-crc     "si crc 00000000" answers "er"
//   refuse-set-crc       "si crc auto" answers "er"
//   nak-every=N          every N-th record is programmed but acknowledged
//                        wrongly ("ok\r\n")
//   wrong-crc            "si crc auto" stores a CRC that differs from the flash
//   silent-after-boot    the application started by "bt" never answers
//   back-to-bootloader   after "bt" the bootloader starts again
//   unplug-after=N       the device goes away for good after acknowledging N
//                        records
//   slow-replies         replies start late and trickle out byte by byte
//                        (still inside the link's allowances)
//   stale-settings       settings set commands answer "ok" but the old value
//                        stays
struct SimFaults {
  bool silent = false;
  int refuse_erase = -1;  // area number, -1: none
  bool refuse_clear_crc = false;
  bool refuse_set_crc = false;
  int nak_every = 0;  // 0: none
  bool wrong_crc = false;
  bool silent_after_boot = false;
  bool back_to_bootloader = false;
  int unplug_after = 0;  // records, 0: none
  bool slow_replies = false;
  bool stale_settings = false;
};

// Adds the fault named by text ("nak-every=3") to faults. On an unknown name
// or a bad number returns false and sets error.
bool parse_fault(std::string_view text, SimFaults& faults, std::string& error);
// One line per fault, for --help.
const char* fault_help();

struct SimTiming {
  int64_t reply_us = 2'000;            // an ordinary reply
  int64_t record_us = 1'000;           // programming one record
  int64_t erase_us = 400'000;          // erasing one flash area
  int64_t crc_us = 100'000;            // "si crc auto"
  int64_t restart_delay_us = 20'000;   // from the end of the reply to going away
  int64_t restart_us = 1'500'000;      // away, before the port returns
  int64_t slow_reply_us = 60'000;      // slow-replies: extra delay of a reply
  int64_t slow_gap_us = 3'000;         // slow-replies: between reply bytes
  int64_t slow_ack_gap_us = 5'000;     // slow-replies: between ack bytes
};

// The settings store. Quantities are kept in SI units and shown in the unit
// selected; list settings hold the index into their keyword list.
struct SimSettings {
  int alt = 0;   // "feet", "meter"
  int roc = 0;   // "fpm", "mps"
  int bar = 0;   // "ihg", "hpa"
  int temp = 0;  // "fahr", "cent"
  int sog = 0;   // "knot", "mps", "kmh", "mph"
  double alth_m = -200.0;  // at or below the lowest step (-400 ft, -125 m): off
  double altl_m = -200.0;
  double clmb_mps = 0.0;   // 0: off
  double desc_mps = 0.0;
  double topt_c = 0.0;     // at or below 80 C (176 F): off
  int aut = 2;   // "off", "static", "timeout"
  int frs = 4;   // "off", "pon", "toff", "toffc", "lapc"
  int aof = 1;   // "off", "on"
  int dat = 0;   // GPS datum 0..222
  double resp_s = 1.2;
  int audio = 0;  // "off", "on"
  double clmbt_mps = 0.254;
  double desct_mps = 0.254;
  int top[4] = {2, 0, 0, 0};  // 0: off
  int amb[2] = {1, 2};
};
SimSettings imperial_defaults();
SimSettings metric_defaults();

struct InstrumentOptions {
  SimFaults faults;
  SimTiming timing;
  int baud = 0;  // > 0: 8N1 wire time (10 bits a byte) in both directions
  SimMode start_mode = SimMode::application;
  std::optional<std::string> access_code;  // default: mrx::access_code()
  std::string serial_number = "MRX5-020417";
  std::string app_version = "MRX5 app 3.14";
  std::string boot_version = "MRX5 boot 1.07";
  SimSettings settings = imperial_defaults();
};

// "op <code> mach" with the code replaced by asterisks; other lines as they are.
std::string mask_access_code(std::string_view line);

class Instrument {
 public:
  static constexpr uint32_t kFlashBase = 0x08000000u;
  static constexpr uint32_t kFlashSize = 0x100000u;
  static constexpr uint32_t kAppBase = 0x08020000u;  // first application area
  static constexpr int kAreas = 12;                   // areas 0..11
  static constexpr int kFirstAppArea = 5;

  explicit Instrument(InstrumentOptions options = {});

  // Bytes written to the instrument's port at now_us. While the device is
  // away (restarting, unplugged) they are lost.
  void receive(const uint8_t* data, size_t n, int64_t now_us);
  // Brings the model up to now_us: commands, restarts, departures.
  void advance(int64_t now_us);
  // Moves up to max bytes whose wire time is at or before now_us into buf.
  size_t take_output(uint8_t* buf, size_t max, int64_t now_us);
  // The time of the next thing that will happen (a command line complete, a
  // reply byte due, a restart step), or none while the model is idle.
  std::optional<int64_t> next_event_us() const;

  // Whether the port exists at now_us (not restarting, not unplugged).
  bool attached(int64_t now_us);
  // Counts the departures; a handle opened under one value is dead once it
  // changes.
  uint64_t attachment() const { return attachment_; }

  // Called for every command line received and every reply sent (without
  // line end), as they happen. For the trace of mrxsim.
  using LineObserver = std::function<void(bool received, std::string_view line)>;
  void set_observer(LineObserver observer) { observer_ = std::move(observer); }

  // State, for tests.
  SimMode mode() const { return mode_; }
  // Command lines received, oldest first (the latest million at most).
  const std::vector<std::string>& received_lines() const { return received_; }
  const std::vector<uint8_t>& flash() const { return flash_; }
  uint8_t flash_at(uint32_t address) const;
  uint32_t stored_crc() const { return stored_crc_; }
  SimSettings& settings() { return settings_; }
  const SimSettings& settings() const { return settings_; }
  SimFaults& faults() { return options_.faults; }
  int restarts() const { return restarts_; }
  size_t records_acknowledged() const { return records_; }
  bool unlocked() const { return unlocked_; }          // access code accepted
  const std::string& machine_mode() const { return md_; }  // "con", "mach"
  bool unplugged() const { return presence_ == Presence::gone; }
  const InstrumentOptions& options() const { return options_; }

  // Flash area n: first address and size; false for an unknown area.
  static bool area(int n, uint32_t& base, uint32_t& size);

 private:
  struct Timed {
    int64_t at;
    uint8_t byte;
  };
  struct Reply {
    std::string bytes;     // what goes on the wire
    std::string text;      // for the observer
    int64_t delay_us = 0;  // from the start of processing to the first byte
    int64_t gap_us = 0;    // between bytes (besides wire time)
    std::optional<SimMode> restart;  // restarts into this once sent
    bool boot = false;               // the restart is "bt"
    bool unplug = false;             // goes away for good once sent
  };

  void process_until(int64_t now_us);
  void on_byte(uint8_t byte, int64_t at_us);
  void execute(const std::string& line, int64_t at_us, bool overflow);
  Reply run_application(const std::string& line);
  Reply run_bootloader(const std::string& line);
  Reply run_common(const std::vector<std::string_view>& words, bool& handled);
  Reply settings_command(const std::vector<std::string_view>& words, bool& handled);
  Reply program_record(std::string_view record);
  void depart(int64_t at_us);
  void arrive(int64_t at_us);
  int64_t wire_us(int64_t bytes) const;  // time on the wire of that many bytes
  uint32_t app_crc() const;  // the CRC of the application areas as they stand

  InstrumentOptions options_;
  std::string code_;
  SimMode mode_;
  enum class Presence { here, away, gone };
  Presence presence_ = Presence::here;
  SimMode next_mode_ = SimMode::application;
  bool next_boot_ = false;   // the pending restart is "bt"
  bool next_gone_ = false;   // the pending departure is for good
  bool silent_app_ = false;  // the application started by "bt" under silent-after-boot
  bool unlocked_ = false;
  std::string md_ = "con";
  std::vector<uint8_t> flash_;
  uint32_t stored_crc_ = 0;
  SimSettings settings_;
  int restarts_ = 0;
  size_t records_ = 0;  // acknowledged records, since power-on
  size_t records_seen_ = 0;

  std::deque<Timed> rx_;
  std::deque<int64_t> rx_ends_;  // arrival times of the CRs in rx_
  std::deque<Timed> tx_;
  int64_t now_ = 0;
  int64_t rx_free_ = 0;    // when the wire into the device is next free
  int64_t rx_run_start_ = 0;  // start of the current run of back-to-back bytes
  int64_t rx_run_bytes_ = 0;
  int64_t busy_until_ = 0;  // when the device can take the next command
  std::optional<int64_t> depart_at_;
  std::optional<int64_t> arrive_at_;
  uint64_t attachment_ = 0;
  std::string line_;
  bool overflow_ = false;
  std::vector<std::string> received_;
  LineObserver observer_;
};

}  // namespace mrx
