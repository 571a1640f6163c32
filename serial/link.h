// The serial link to the instrument: one port at a time, command lines with
// one-line replies, and S-records acknowledged by "ok\n\r".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "serial/clock.h"
#include "serial/port_selector.h"
#include "serial/serial_device.h"

namespace mrx {

// The access code of the machine mode: MRX5_ACCESS_CODE, default "HoppaLopp"
// when it is not set. Never print or log it.
std::string access_code();
// Room for the code in "op <code> mach\r" within a 1024-byte command buffer.
inline constexpr size_t kAccessCodeMax = 1014;
// Why the code cannot be sent (empty, a space, CR, LF or another control
// character, a byte outside ASCII, too long), or empty when it can. Never
// shows the code.
std::string access_code_problem();
// "op <access code> mach\r"; empty when the code cannot be sent.
std::string op_mach_command();
// text with every word that is exactly the access code replaced by "*****",
// for traces.
std::string hide_access_code(std::string_view text);

// Bounds of an exchange, far beyond what the instrument sends: a port that
// keeps sending ends the exchange as a failure (an empty reply) in bounded
// time. The drain before a command gives up after 4096 bytes or 1 s without
// a silent read; a reply after 4096 bytes or twice its empty-read allowance
// plus 1 s, whichever comes first.
inline constexpr size_t kDrainMaxBytes = 4096;
inline constexpr int64_t kDrainMaxMs = 1000;
inline constexpr size_t kReplyMaxBytes = 4096;
inline constexpr int64_t reply_max_ms(int wait) {
  return 2 * int64_t{kReadTimeoutMs} * (wait + 1) + 1000;
}

class Link {
 public:
  Link(SerialBackend& backend, Clock& clock);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // 1 when the port was opened and configured, else 0 (also when another
  // link or program has claimed the device), with the reason in
  // open_error(). A port still held is closed first. `location`, when known,
  // is the instrument's USB location: a held claim then follows the
  // instrument to whatever name it comes back under.
  int OpenCom(const std::string& name, const std::string& location = {});
  // Why the last OpenCom failed, naming the port; empty after a success.
  const std::string& open_error() const { return open_error_; }
  // 1 when a port was open and has been closed, 0 when none was open.
  int CloseCom();
  // Sends cmd (which carries its own "\r") and returns the reply (cmd_reply),
  // valid until the next mrx_cmd. wait bounds the empty reads; <= 0 means 1.
  // Empty when the port does not fall silent before the command, when the
  // write fails, or when the reply passes the bounds above.
  const char* mrx_cmd(const char* cmd, int wait);
  // What the last mrx_cmd got, for messages: the reply's bytes as they came
  // (a NUL among them included, at most 255), and whether the port kept
  // sending without a line end (noise), so that nothing was taken.
  std::string_view reply_bytes() const { return {cmd_reply, reply_len_}; }
  bool reply_was_noise() const { return reply_noise_; }
  // Sends one record line; 0 when acknowledged with exactly "ok\n\r", else 1.
  int rec_cmd(const char* line);
  // Whether the answer to the last rec_cmd was noise that ran out the
  // drain's bounds (4096 bytes, 1 s): no acknowledgement is that long.
  bool rec_babbled() const { return rec_babbled_; }
  // Probes for the instrument on ports.selport(): 0 when it answers (port
  // left open), 1 when not (port closed, the selection may move on).
  int open_port(PortSelector& ports);

  // While on (an update, from its start to its end), the claims on the ports
  // this link opened, or tried to, outlive CloseCom: nobody else can take
  // the port in the gap while the instrument restarts. Off releases every
  // claim but that of the port still open.
  void hold_claims(bool on);
  bool holds_claim(const std::string& name, const std::string& location = {}) const {
    return claims_.count(claim_key(name, location)) != 0;
  }

  bool is_open() const { return hCom != nullptr; }
  Clock& clock() { return clock_; }

  std::unique_ptr<SerialDevice> hCom;  // null: no port
  char cmd_reply[256] = {};
  char rec_ack[8] = {};

 private:
  // Discards bytes until a read brings nothing; false when the bounds run out.
  bool drain();
  // Held claims are found by the instrument's location where known, else by
  // the port's name.
  static std::string claim_key(const std::string& name, const std::string& location) {
    return location.empty() ? name : "usb:" + location;
  }

  SerialBackend& backend_;
  Clock& clock_;
  // One claim may serve several names: the instrument came back under
  // another node, which the claim it already holds covers.
  std::map<std::string, std::shared_ptr<PortClaim>> claims_;
  std::shared_ptr<PortClaim> last_claim_;  // of the last port opened while holding
  std::string open_key_;
  std::string open_error_;
  bool holding_ = false;
  bool rec_babbled_ = false;
  size_t reply_len_ = 0;
  bool reply_noise_ = false;
};

}  // namespace mrx
