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

#include "sim/faults.h"
#include "sim/flash.h"
#include "sim/settings.h"
#include "sim/timing.h"

namespace mrx {

enum class SimMode { application, bootloader };

// The access code of "op <code> mach" when none is given: the instrument's
// factory code.
inline constexpr char kSimAccessCode[] = "HoppaLopp";

struct InstrumentOptions {
  SimFaults faults;  // on request: see the table in sim/faults.h
  SimTiming timing;
  int baud = 0;  // > 0: 8N1 wire time (10 bits a byte) in both directions
  SimMode start_mode = SimMode::application;
  std::optional<std::string> access_code;  // default: kSimAccessCode
  std::string serial_number = "MRX5-020417";
  std::string app_version = "MRX5 app 3.14";
  std::string boot_version = "MRX5 boot 1.07";
  SimSettings settings = imperial_defaults();
};

// "op <code> mach" with the code replaced by asterisks; other lines as they are.
std::string mask_access_code(std::string_view line);

class Instrument {
 public:
  static constexpr uint32_t kFlashBase = SimFlash::kBase;
  static constexpr uint32_t kFlashSize = SimFlash::kSize;
  static constexpr uint32_t kAppBase = SimFlash::kAppBase;  // first application area
  static constexpr int kAreas = SimFlash::kAreas;           // areas 0..11
  static constexpr int kFirstAppArea = SimFlash::kFirstAppArea;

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

  // The power fails at at_us: the port goes away, the flash keeps what was
  // written. power_on brings it back; at power-up the bootloader runs when
  // the application's stored CRC does not match the flash, else the
  // application, as the real bootloader decides.
  void power_off(int64_t at_us);
  void power_on(int64_t at_us);
  bool powered() const { return powered_; }
  // From now on a fault-free instrument: every fault off, noise ended.
  void clear_faults();
  // How often the port came back under another name (port-rename).
  int renames() const { return renames_; }
  // False while the device has stopped reading its port (stall).
  bool reading() const { return !stalled_; }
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
  const std::vector<uint8_t>& flash() const { return flash_.bytes(); }
  uint8_t flash_at(uint32_t address) const { return flash_.at(address); }
  uint32_t stored_crc() const { return stored_crc_; }
  // The CRC of the application areas as they stand, by the simulator's CRC.
  uint32_t flash_crc() const { return flash_.app_crc(); }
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
  static bool area(int n, uint32_t& base, uint32_t& size) {
    return SimFlash::area(n, base, size);
  }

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
    bool babble = false;             // the noise of babble=N begins once sent
    int64_t babble_gap_us = 0;       // its pace; 0: that of babble
    bool mute = false;               // nothing is sent
    bool mute_after = false;         // nothing more is answered once sent
  };
  enum class Cut { power, rename, stall };

  void process_until(int64_t now_us);
  void on_byte(uint8_t byte, int64_t at_us);
  void execute(const std::string& line, int64_t at_us, bool overflow);
  Reply reply(std::string text) const;  // after the ordinary reply time
  // The commands of both modes; nothing when the words are none of them.
  std::optional<Reply> run_common(const std::vector<std::string_view>& words);
  Reply run_application(const std::string& line);
  // The bootloader (sim/bootloader.cpp).
  Reply run_bootloader(const std::string& line);
  Reply program_record(std::string_view record);
  void depart(int64_t at_us);
  void cut(Cut what, int64_t at_us);
  void cut_power(int64_t at_us, std::optional<int64_t> back_at_us);
  // Whether this is the moment (a count of 1 or more) of a fault.
  static bool due(int moment, size_t count) {
    return moment > 0 && count == static_cast<size_t>(moment);
  }
  void arrive(int64_t at_us);
  int64_t wire_us(int64_t bytes) const;  // time on the wire of that many bytes
  bool babbling() const { return babble_next_us_.has_value() && presence_ == Presence::here; }
  int64_t babble_gap_us() const;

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
  SimFlash flash_;
  uint32_t stored_crc_ = 0;
  SimSettings settings_;
  int restarts_ = 0;
  size_t records_ = 0;  // acknowledged records, since power-on
  size_t records_seen_ = 0;
  size_t lines_seen_ = 0;       // command lines, since the start
  size_t replies_ = 0;          // replies sent, acknowledgements included
  size_t records_started_ = 0;  // lines begun with "sr "
  int restarts_begun_ = 0;
  bool powered_ = true;
  bool next_power_up_ = false;  // the pending arrival is a power-up
  bool stalled_ = false;
  bool muted_ = false;
  bool flipped_ = false;
  int renames_ = 0;
  std::optional<std::pair<int64_t, Cut>> cut_;  // a fault's moment still to come
  // A flash operation under way (erase, programming, storing the CRC), done
  // at once but undone in part by a power cut before its reply: an erase
  // runs through its area from the start, the rest is not written at all.
  struct Underway {
    int64_t start = -1, end = -1;  // set once its reply is timed
    uint32_t address = 0;
    std::vector<uint8_t> before;  // the bytes it changes, as they were
    uint32_t stored_crc = 0;      // the stored CRC before it
    bool erase = false;
  };
  std::optional<Underway> underway_;
  void begin_underway(uint32_t address, size_t len, bool erase);
  int64_t babble_gap_now_ = 0;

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
  // babble: when the next noise byte is due (set once the noise has begun),
  // and a counter that picks it.
  std::optional<int64_t> babble_next_us_;
  uint8_t babble_seed_ = 0;
};

}  // namespace mrx
