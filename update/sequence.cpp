// The update sequence: loadfile check, application to bootloader, erase,
// programming, CRC verification, boot of the new application.
#include "update/sequence.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/sendable.h"
#include "loadfile/srec.h"
#include "files/text_bytes.h"

namespace mrx {

namespace {

// The instrument the update keeps to across its restarts: found again by
// where it sits, whatever name its port gets.
struct Target {
  std::string name;       // the port the update started on
  PortIdentity identity;  // where it sits, when the scan knows it
  bool listed = false;    // among the scan's entries; a port named outside the list stays that name
  std::string serial_number;  // "sn" before "bl", where nothing else tells it apart
};

// The listed port names, each once: "ttyUSB0, ttyUSB1".
std::string listed_names(PortSelector& ports) {
  std::vector<std::string> names;
  for (int i = 0; i < ports.count(); ++i) {
    std::string name = ports.entry(i);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::string described(const PortIdentity& id) {
  if (!id.location.empty()) return "location " + id.location;
  return "serial number " + id.serial;
}

class Sequence {
 public:
  Sequence(UpdateBindings& ui, Link& link, PortSelector& ports, const std::string& loadfile,
           const StopRequest* stop)
      : ui_(ui), link_(link), ports_(ports), loadfile_(loadfile), stop_(stop) {}

  // The update keeps its claim on the port from start to end, across the
  // instrument's restarts.
  bool run() {
    link_.hold_claims(true);
    const bool ok = body() ? succeed() : fail();
    link_.hold_claims(false);
    return ok;
  }

 private:
  // Every line may carry a reply: its control bytes are shown escaped.
  void log(const std::string& line) { ui_.RichEdit1Add(escaped_text(line)); }
  // Sleeps in slices, so that a stop request ends a wait early.
  void wait(int ms) {
    constexpr int kSlice = 50;
    while (ms > 0 && !stop_due()) {
      const int step = ms < kSlice ? ms : kSlice;
      link_.clock().sleep_ms(step);
      ms -= step;
    }
  }

  // Where the instrument is, for a stop request.
  enum class Stage { untouched, bootloader, erasing, booting };

  bool stop_due() const {
    if (!stop_) return false;
    return stage_ < Stage::erasing ? stop_->requested() : stop_->forced();
  }

  // Polled between the steps: true when the update must end here, after its
  // log says where the instrument is left.
  bool stopped() {
    if (!stop_ || !stop_->requested()) return false;
    const std::string by = stop_->source();
    if (!stop_due()) {
      if (!warned_) {
        warned_ = true;
        log(stage_ == Stage::erasing
                ? "stop requested (" + by + "): stopping now leaves the instrument in its "
                  "bootloader; the update goes on, a second stop request stops it there"
                : "stop requested (" + by + "): the new application is programmed; the "
                  "update goes on to its end, a second stop request stops it now");
      }
      return false;
    }
    switch (stage_) {
      case Stage::untouched:
        log("stopped (" + by + ") before the erase: the instrument is left as it was");
        break;
      case Stage::bootloader:
        log("stopped (" + by + ") before the erase: the instrument is left in its "
            "bootloader; a new update brings it back");
        break;
      case Stage::erasing:
        log("stopped (" + by + "): the instrument is left in its bootloader; a new update "
            "brings it back");
        break;
      case Stage::booting:
        log("stopped (" + by + "): the instrument holds the new application (its CRC "
            "matched) and was told to boot it");
        break;
    }
    return true;
  }
  std::string cmd(const std::string& command, int wait_count) {
    return link_.mrx_cmd(command.c_str(), wait_count);  // copied: cmd_reply is reused
  }
  static const char* ok_fail(bool ok) { return ok ? "ok" : "fail"; }

  bool open_port_logged() {
    const int r = link_.open_port(ports_);
    // Why the port did not open ("... is in use by mrxcli (process 1234)").
    if (r != 0 && !link_.open_error().empty()) log(link_.open_error());
    log(std::string("open_com ") + ok_fail(r == 0));
    if (r != 0) {
      log("failed open com");
      return false;
    }
    return true;
  }

  bool close_port_logged() {
    const int c = link_.CloseCom();
    log(std::string("close_com ") + ok_fail(c == 1));
    if (c == 0) {
      log("failed close com");
      return false;
    }
    return true;
  }

  // A command that must be answered "ok"; logs "<name> <reply>".
  bool ok_cmd(const std::string& command, const std::string& name, const char* failure) {
    const std::string reply = cmd(command, 200);
    log(name + " " + reply);
    if (reply != "ok") {
      log(failure);
      return false;
    }
    return true;
  }

  // Streams lines 1 to N-2. An isolated unacknowledged record goes by; a
  // link that is plainly gone (noise past the drain's bounds, or
  // kUnackedRunLimit records in a row unacknowledged) stops it.
  bool program() {
    const int total = ui_.RichEdit2Count();
    ui_.ProgressBar1Max(total);
    std::string command;
    command.reserve(kRecordCommandBuffer);
    const int records = total > 2 ? total - 2 : 0;
    int unacked = 0;
    int run = 0;
    for (int j = 1; j <= total - 2; ++j) {
      if (stopped()) return false;
      const std::string line = ui_.RichEdit2String(j);
      bool acked = false;
      if (line.size() <= kMaxSentLine) {
        command.assign("sr ");
        command.append(line);
        command.push_back('\r');
        acked = link_.rec_cmd(command.c_str()) == 0;
      }  // else: cannot be framed, counts as not acknowledged
      run = acked ? 0 : run + 1;
      if (!acked) ++unacked;
      if (j % 10 == 0) ui_.ProgressBar1Pos(j);
      std::string why;
      if (!acked && link_.rec_babbled())
        why = "record " + std::to_string(j) + " was answered by noise without end";
      else if (run >= kUnackedRunLimit)
        why = "records " + std::to_string(j - run + 1) + " to " + std::to_string(j) +
              " not acknowledged";
      if (!why.empty()) {
        ui_.ProgressBar1Pos(0);
        log("programming stopped: " + why + ": the link to the instrument is gone");
        log(unacked_line(unacked, records));
        log("failed programming");
        return false;
      }
    }
    ui_.ProgressBar1Pos(0);
    log("programming done");
    if (unacked > 0) log(unacked_line(unacked, records));
    return true;
  }

  bool body() {
    std::optional<uint32_t> stored_crc = check_loadfile();
    if (!stored_crc) return false;
    return to_bootloader() && erase() && program_flash() && verify(*stored_crc) && boot();
  }

  // Phase A: the loadfile, before any port is opened. The stored CRC that
  // the bootloader's must equal, or nothing when the loadfile is refused.
  std::optional<uint32_t> check_loadfile() {
    ui_.ShapeHide();
    log("loadfile: " + escaped_name(loadfile_));
    const int lines = ui_.RichEdit2Count();
    log("rec_cnt: " + std::to_string(lines));

    // Whether the lines can be sent as they stand is judged while they go by.
    const size_t count = lines > 0 ? static_cast<size_t>(lines) : 0;
    SendCheck sendable(count);
    LineSource source{count, [&](size_t i) {
                        std::string line = ui_.RichEdit2String(static_cast<int>(i));
                        sendable.add(i, line);
                        return line;
                      }};
    Image image;
    const LoadResult loaded = read_loadfile(source, image, kApplicationWindow);
    if (loaded.status != SR_OK) {
      log(load_status_name(loaded.status));
      return std::nullopt;
    }
    // An absent stored CRC shows as "none" (as mrxcli check shows it): 0 would
    // look like a CRC. The acceptance test refuses the loadfile below.
    log(s0_crc_line(loaded));
    const uint32_t crc = image_crc(image);
    log(calc_crc_line(crc));
    if (!loadfile_accepted(loaded, crc)) {
      log("bad loadfile crc");
      return std::nullopt;
    }
    if (const auto overlap = overlap_problem(loaded)) {
      // Flash is programmed from the erased state: it would fail after the erase.
      log(*overlap);
      return std::nullopt;
    }
    if (sendable.problem()) {
      // Refused before the instrument's flash is touched.
      log(*sendable.problem());
      return std::nullopt;
    }
    return *loaded.stored_crc;
  }

  // Phase B: from the application to the bootloader, on the instrument the
  // user chose, found again after its restart. A code that would split or
  // cut the mode command is refused before any port is opened.
  bool to_bootloader() {
    if (const std::string problem = access_code_problem(); !problem.empty()) {
      log("bad access code: " + problem);
      return false;
    }
    take_target();
    if (stopped() || !open_port_logged()) return false;
    wait(1000);
    if (stopped()) return false;
    if (target_.listed && !target_.identity.known()) {
      // Nothing but the application's own answer tells this instrument
      // from another after its restarts.
      target_.serial_number = cmd("sn\r", 2);
    }
    cmd("bl\r", 2);
    stage_ = Stage::bootloader;
    log("run bootloader ..");
    wait(1000);
    if (stopped() || !close_port_logged()) return false;
    wait(2000);
    if (stopped()) return false;
    ui_.ScanPorts();
    if (!find_target()) return not_found();
    return !stopped() && open_port_logged();
  }

  // Phase C: bootloader dialogue; the flash erased, the stored CRC cleared.
  bool erase() {
    cmd(op_mach_command(), 2);
    cmd("md mach\r", 2);
    log("bootloader version: " + cmd("ver\r", 2));
    wait(500);
    for (int n = 5; n <= 11; ++n) {
      if (stopped()) return false;
      stage_ = Stage::erasing;  // from here on, stopping leaves the flash half written
      if (!ok_cmd("ef " + std::to_string(n) + "\r", "erase_flash " + std::to_string(n),
                  "failed erase flash"))
        return false;
    }
    return !stopped() && ok_cmd("si crc 00000000\r", "clear_crc", "failed clr crc");
  }

  // Phase D: programming. The first and the last line are not sent; a
  // record that is not acknowledged is not sent again: the CRC decides.
  bool program_flash() {
    log("programming flash ..");
    return program();
  }

  // Phase E: verification.
  bool verify(uint32_t stored_crc) {
    if (stopped() || !ok_cmd("si crc auto\r", "set_crc", "failed set crc")) return false;
    log("new_crc 0x" + cmd("gi crc\r", 2));
    const std::string device_crc = cmd("gi crc\r", 2);
    if (xtoi(device_crc.c_str()) != stored_crc) {
      log("crc_compare fail");
      const int c = link_.CloseCom();
      log(std::string("close_com ") + ok_fail(c == 1));
      log("crc mismatch");
      return false;
    }
    return true;
  }

  // Phase F: boot the application and meet it again on the same instrument.
  bool boot() {
    log("crc_compare ok");
    if (stopped()) return false;
    log("boot app ..");
    cmd("bt\r", 2);
    stage_ = Stage::booting;
    wait(2500);
    if (stopped() || !close_port_logged()) return false;
    int r = 1;
    bool found = false;
    for (int attempt = 0; attempt < 6 && r != 0; ++attempt) {
      wait(2500);
      if (stopped()) return false;
      ui_.ScanPorts();
      found = find_target();
      if (found) r = link_.open_port(ports_);
    }
    if (!found) return not_found();
    log(std::string("open_com ") + ok_fail(r == 0));
    if (r != 0) {
      log("failed open com");
      return false;
    }
    wait(2500);
    if (stopped()) return false;
    cmd(op_mach_command(), 2);
    cmd("md mach\r", 2);
    if (cmd("ver\r", 2) != "?") {
      log("back to bootloader");
    } else {
      log("boot application");
      cmd("md mach\r", 2);
      const std::string serial_number = cmd("sn\r", 2);
      log("serial number: " + serial_number);
      if (!same_serial_number(serial_number)) {
        log("serial number " + serial_number + " is not that of the instrument sent to its "
            "bootloader (" + target_.serial_number + "): nothing more is sent to it");
        close_port_logged();
        return false;
      }
      log("application version: " + cmd("vr\r", 2));
      log("set defaults (imp) " + cmd("sd imp\r", 2));
      cmd("md con\r", 2);
      wait(500);
    }
    return close_port_logged();
  }

  // ---- the instrument across its restarts ----

  void take_target() {
    target_ = {};
    target_.name = ports_.selport();
    for (int i = 0; i < ports_.count(); ++i) {
      if (ports_.entry(i) != target_.name) continue;
      target_.listed = true;
      target_.identity = ports_.identity(i);
      break;
    }
  }

  // After a rescan: selects the target's port, or says why not (why_).
  bool find_target() {
    why_.clear();
    if (!target_.listed) {
      // A port named outside the scan's list (a pseudo-terminal, a built-in
      // port) keeps its name.
      ports_.set_text(target_.name);
      ports_.set_selport(target_.name);
      return true;
    }
    const int count = ports_.count();
    std::vector<int> matches;
    if (target_.identity.known()) {
      for (int i = 0; i < count; ++i) {
        const PortIdentity id = ports_.identity(i);
        const bool same = !target_.identity.location.empty()
                              ? id.location == target_.identity.location
                              : id.serial == target_.identity.serial;
        if (same && std::find_if(matches.begin(), matches.end(), [&](int m) {
                      return ports_.entry(m) == ports_.entry(i);
                    }) == matches.end())
          matches.push_back(i);
      }
      if (matches.empty()) {
        if (count == 0) return true;  // the probe of the empty selection fails, as it says
        why_ = "no port at " + described(target_.identity) + " among " + listed_names(ports_) +
               ": the instrument sent to its bootloader is not there, no other is used";
        return false;
      }
      if (matches.size() > 1) {
        why_ = "several ports at " + described(target_.identity) + " (" + listed_names(ports_) +
               "): no other instrument is used";
        return false;
      }
    } else {
      // Nothing tells the instrument apart: the first entry, as long as it
      // is the only candidate.
      const std::string names = listed_names(ports_);
      if (count > 0 && names.find(", ") != std::string::npos) {
        why_ = "several instrument ports (" + names +
               ") and nothing tells which one is the instrument sent to its bootloader: "
               "no other instrument is used";
        return false;
      }
      if (count == 0) return true;  // the probe of the empty selection fails, as it says
      matches.push_back(0);
    }
    ports_.select(matches.front());
    ports_.set_selport(ports_.entry(matches.front()));
    return true;
  }

  // The target was not found after a rescan while other ports are listed:
  // the reason, then the probe's lines, and no port is opened.
  bool not_found() {
    log(why_);
    log("open_com fail");
    log("failed open com");
    return false;
  }

  bool same_serial_number(const std::string& now) const {
    const std::string& before = target_.serial_number;
    if (before.empty() || before == "?") return true;  // not read before "bl"
    return now == before;
  }

  bool succeed() {
    log("done: update successful");
    ui_.ButtonEnable();
    ui_.SaveToFile();
    ui_.ShapeSuccess();
    return true;
  }

  bool fail() {
    ui_.ButtonEnable();
    log("done: update failed");
    ui_.ProgressBar1Pos(0);
    ui_.ShapeFail();
    return false;
  }

  UpdateBindings& ui_;
  Link& link_;
  PortSelector& ports_;
  const std::string& loadfile_;
  const StopRequest* stop_;
  Stage stage_ = Stage::untouched;
  bool warned_ = false;
  Target target_;
  std::string why_;
};

}  // namespace

std::string unacked_line(int unacked, int records) {
  return "warning: " + std::to_string(unacked) + " of " + std::to_string(records) +
         " records not acknowledged";
}

std::optional<int> unacknowledged_records(const std::vector<std::string>& log) {
  bool programming = false;
  for (const std::string& line : log) {
    if (line == "programming flash ..") programming = true;
    int unacked = 0, records = 0;
    char tail[2];
    if (std::sscanf(line.c_str(), "warning: %d of %d records not acknowledge%1s", &unacked,
                    &records, tail) == 3)
      return unacked;
  }
  if (!programming) return std::nullopt;
  return 0;
}

bool run_update(UpdateBindings& ui, Link& link, PortSelector& ports,
                const std::string& loadfile, const StopRequest* stop) {
  return Sequence(ui, link, ports, loadfile, stop).run();
}

}  // namespace mrx
