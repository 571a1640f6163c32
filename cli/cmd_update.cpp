// mrxcli update [--port NAME] [--json] FILE: the firmware update of the window, with
// the log on stdout, a progress bar on stderr (when it is a terminal) and
// the report in ./report.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_out.h"
#include "cli/port_choice.h"
#include "cli/loadfile_feed.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "cli/update_many.h"
#include "loadfile/image.h"
#include "files/paths.h"
#include "loadfile/loadfile_text.h"
#include "serial/clock.h"
#include "update/preconditions.h"
#include "serial/link.h"
#include "ports/platform_registry.h"
#include "ports/port_list.h"
#include "ports/scan.h"
#include "serial/serial_device.h"
#include "update/bindings.h"
#include "update/report.h"
#include "update/sequence.h"
#include "files/text_bytes.h"

namespace {

// Exit codes: 0 update successful, 1 update failed, 2 nothing was started
// (usage error, refused precondition, unreadable loadfile), 3 update
// successful but its report could not be saved.
constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;
constexpr int kExitReportNotSaved = 3;

// What the run leaves for --json, and the messages it gave on stderr.
struct Outcome {
  bool json = false;
  std::vector<std::string> errors;
  std::optional<mrx::ReportStamp> report;

  void say(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    errors.push_back(message);
  }
};

using Ports = mrx::cli::NamedPorts;

class TerminalBindings : public mrx::cli::LoadfileFeed {
 public:
  TerminalBindings(const mrx::LoadfileText& lines, Ports& ports, std::string reportpath,
                   Outcome& outcome)
      : LoadfileFeed(lines),
        ports_(ports),
        reportpath_(std::move(reportpath)),
        outcome_(outcome),
        bar_(mrx::cli::stderr_is_terminal()) {}

  const std::vector<std::string>& log() const { return log_; }

  void ShapeHide() override {}
  void RichEdit1Add(const std::string& line) override {
    clear_bar();
    log_.push_back(line);
    print(line);
    // The answer to a Ctrl-C reaches the terminal, wherever the log goes.
    if ((outcome_.json || !log_on_terminal_) && !stdout_lost_ &&
        (line.rfind("stop requested", 0) == 0 || line.rfind("stopped", 0) == 0)) {
      std::fprintf(stderr, "mrxcli update: %s\n", line.c_str());
      std::fflush(stderr);
    }
  }
  void ProgressBar1Pos(int pos) override {
    if (pos == 0) {
      clear_bar();
      return;
    }
    draw_bar(pos);
  }
  void ButtonEnable() override {}
  void ScanPorts() override {
    try {
      ports_.scan();
    } catch (const std::exception& e) {
      // As in the window: the scan ends, the selection stays as it was.
      clear_bar();
      outcome_.say(std::string("mrxcli update: port scan: ") + e.what());
    }
  }
  void SaveToFile() override {
    const size_t before = log_.size();
    outcome_.report = mrx::save_report(log_, reportpath_, mrx::utc_now());
    for (size_t i = before; i < log_.size(); ++i) print(log_[i]);
    if (outcome_.report->error)
      outcome_.say("mrxcli update: the update succeeded but its report was not saved: " +
                   mrx::escaped_name(outcome_.report->path) + ": " + *outcome_.report->error);
  }
  void ShapeSuccess() override {}
  void ShapeFail() override {}

 private:
  // A log line on stdout; once stdout cannot be written (a closed pipe or
  // terminal), on stderr, and the update goes on.
  void print(const std::string& line) {
    if (outcome_.json) return;  // the lines go into the JSON object at the end
    if (!stdout_lost_) {
      errno = 0;
      if (std::printf("%s\n", line.c_str()) >= 0 && std::fflush(stdout) == 0) return;
      stdout_lost_ = true;
      const int why = errno;
      clear_bar();
      std::fprintf(stderr,
                   "mrxcli update: stdout cannot be written (%s); the update goes on, its log "
                   "continues here\n",
                   why ? std::strerror(why) : "write error");
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  void draw_bar(int sent) {
    if (!bar_ || !programming()) return;
    std::fprintf(stderr, "\r%s\x1b[K", progress(sent, 30).c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void clear_bar() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    shown_ = false;
  }

  Ports& ports_;
  std::string reportpath_;
  Outcome& outcome_;
  std::vector<std::string> log_;
  bool bar_;
  bool shown_ = false;
  bool stdout_lost_ = false;
  bool log_on_terminal_ = mrx::cli::stdout_is_terminal();
};

struct UpdateOptions {
  std::string port;
  std::string path;
  bool json = false;
};

// What the command line gave; several ports (or --all) go to update_many.
struct UpdateArgs {
  std::vector<std::string> ports;
  bool all = false;
  std::string path;
  bool json = false;
};

int run(const UpdateOptions& options, Outcome& outcome, std::vector<std::string>& log) {
  // From here on Ctrl-C, SIGTERM and SIGHUP are stop requests that the update
  // sequence takes between its steps.
  mrx::StopRequest stop;
  mrx::cli::StopSignals signals(stop);

  // The report folder follows the current folder; without one, nothing starts.
  std::string why;
  const std::optional<mrx::Folders> folders = mrx::current_folders(why);
  if (!folders) {
    outcome.say("mrxcli update: " + std::string(mrx::kNoCurrentFolder) + " (" + why + ")");
    return kExitNotStarted;
  }
  const std::string& reportpath = folders->reportpath;

  if (!mrx::cli::access_code_usable("update")) return kExitNotStarted;
  Ports ports(options.port);
  try {
    ports.scan();
  } catch (const std::exception& e) {
    outcome.say(std::string("mrxcli update: port scan: ") + e.what());
    return kExitNotStarted;
  }
  if (options.port.empty()) {
    // Several instruments: nobody guesses which one is meant.
    const std::vector<mrx::cli::ListedPort> listed = mrx::cli::listed_ports(ports.list());
    if (listed.size() > 1) {
      std::string text = mrx::cli::several_ports("update", listed);
      text.pop_back();
      outcome.say(text);
      return kExitNotStarted;
    }
  }

  // The preconditions of the Update button. An empty selection (serial
  // ports present, none of them the instrument's) counts as no port here:
  // there is nothing to update on.
  const std::string selport = ports.selport().empty() ? "0" : ports.selport();
  std::optional<mrx::Advice> refusal;
  try {
    auto reg = mrx::make_platform_registry();
    refusal = mrx::update_refusal(*reg, selport);
  } catch (const std::exception& e) {
    outcome.say(std::string("mrxcli update: latency timer lookup: ") + e.what());
    return kExitNotStarted;
  }
  if (refusal) {
    outcome.say(refusal->title + "\n" + refusal->text);
    if (selport == "0")
      outcome.say("mrxcli update: the scan found no instrument port; plug in the MRX5 "
                  "or name its port with --port");
    return kExitNotStarted;
  }

  // The loadfile, read-only, and the report folder: as the window starts.
  mrx::UpdateStart start = mrx::prepare_update(options.path, reportpath);
  if (!start.ready) {
    for (const std::string& line : start.log) {
      log.push_back(line);
      if (!options.json) std::printf("%s\n", line.c_str());
    }
    if (!start.loadfile_error.empty()) {
      mrx::cli::print_unreadable_loadfile("update", options.path, start.loadfile_error);
      outcome.errors.push_back("cannot read loadfile " + mrx::escaped_name(options.path) + ": " +
                               start.loadfile_error);
    }
    if (start.refusal) outcome.say("mrxcli update: " + start.refusal->text);
    return kExitNotStarted;
  }
  const mrx::LoadfileText lines = std::move(start.lines);

  TerminalBindings ui(lines, ports, reportpath, outcome);
  for (const std::string& line : start.log) ui.RichEdit1Add(line);  // in the report too
  mrx::Link link(mrx::platform_serial_backend(), mrx::real_clock());
  const bool ok = mrx::run_update(ui, link, ports.selector(), options.path, &stop);
  log = ui.log();
  if (!ok) return kExitFailed;
  return outcome.report && outcome.report->error ? kExitReportNotSaved : 0;
}

int run_and_tell(const UpdateOptions& options) {
  Outcome outcome;
  outcome.json = options.json;
  std::vector<std::string> log;
  const int status = run(options, outcome, log);
  if (options.json) {
    nlohmann::json out;
    out["command"] = "update";
    out["port"] = mrx::display_utf8(options.port);
    mrx::cli::add_result_fields(out, log);
    // What a success rests on: records the bootloader did not acknowledge.
    if (const std::optional<int> unacked = mrx::unacknowledged_records(log))
      out["unacknowledged_records"] = *unacked;
    else
      out["unacknowledged_records"] = nullptr;
    out["report"] = nullptr;
    if (outcome.report && !outcome.report->error)
      out["report"] = mrx::display_utf8(outcome.report->path);
    if (outcome.report && outcome.report->error)
      out["report_error"] = mrx::display_utf8(*outcome.report->error);
    out["errors"] = nlohmann::json::array();
    for (const std::string& e : outcome.errors) out["errors"].push_back(mrx::display_utf8(e));
    out["log"] = nlohmann::json::array();
    for (const std::string& line : log) out["log"].push_back(mrx::display_utf8(line));
    out["exit_status"] = status;
    mrx::cli::print_json(out);
  }
  return status;
}

const bool registered = mrx::cli::register_command("update", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "update",
      "Update the instrument's firmware from an S-record loadfile, as the Update\n"
      "button of the window does: checks the loadfile's CRC, restarts the\n"
      "instrument into its bootloader, erases and programs the application flash,\n"
      "compares the bootloader's CRC and boots the new application.\n"
      "The log goes to stdout; a progress bar goes to stderr when it is a terminal.\n"
      "After a successful update the log is saved as\n"
      "./report/fwupdate_YYYY_MM_DD_hh_mm_ss.txt (UTC; a name already taken gets\n"
      "-2, -3, ... before .txt, and the log names it). The report folder is made\n"
      "ready before anything is sent, as the window does: ./report is created when\n"
      "missing (the log says so), and a folder that cannot be created or written\n"
      "stops the update before it starts, with the reason.\n"
      "Without --port the port is the one instrument port the scan lists; with\n"
      "several listed nothing starts (exit 2): name one with --port. The update\n"
      "follows its instrument across its restarts by its USB location (or the\n"
      "converter's serial number), whatever name its port gets meanwhile.\n"
      "With --json stdout holds one JSON object at the end instead of the log:\n"
      "the result lines as fields (loadfile, rec_cnt, S0_crc, calc_loadfile_crc,\n"
      "bootloader_version, new_crc, serial_number, application_version, date,\n"
      "result), unacknowledged_records (null before programming), report (the\n"
      "report's path, or null), errors, log and exit_status.\n"
      "Exit status: 0 update successful, 1 update failed, 2 nothing started\n"
      "(usage error, no port or several, latency timer too high, unreadable loadfile, no\n"
      "current folder, a report folder that cannot be used, an access code that\n"
      "cannot be sent), 3 update successful\n"
      "but the report could not be saved (the reason is on stderr and in the log).\n"
      "Ctrl-C, SIGTERM and SIGHUP (a closed terminal) stop the update: before the erase\n"
      "at once; once the flash is being written the first one only says that stopping\n"
      "leaves the instrument in its bootloader, and a second one stops it there (one\n"
      "within 250 ms of the last is taken as the same, passed on by a wrapper). A\n"
      "stopped update ends with \"done: update failed\" (exit status 1), its log saying\n"
      "where the instrument was left. A closed stdout (| head) does not stop it: the\n"
      "log goes on on stderr.\n"
      "Several instruments at once: --port A --port B ... or --all (every instrument\n"
      "port the scan lists; none: \"no instrument found\", exit 2). One worker per\n"
      "instrument, each log line starting with its port (\"[ttyUSB0] erase_flash 11 ok\"),\n"
      "on a terminal one progress line each, one report each, then a table of port,\n"
      "location, serial number, result and report. An instrument that fails fails\n"
      "alone. A duplicate or unknown --port starts nothing. Exit status: 0 all\n"
      "successful, 1 one or more failed or did not start, 2 none could start, 3 all\n"
      "successful but a report was not saved. Ctrl-C as above, for every update.");
  auto args = std::make_shared<UpdateArgs>();
  auto* port = cmd->add_option("--port", args->ports,
                               "Serial port to use (COM5, ttyUSB0 or a path such as /tmp/mrx5); "
                               "its instrument is followed across its restarts. Repeated: "
                               "those instruments at once")
                   ->allow_extra_args(false);  // one name each time: the loadfile follows
  cmd->add_flag("--all", args->all,
                "update every instrument port the scan lists, all at once")
      ->excludes(port);
  cmd->add_option("FILE", args->path, "S-record loadfile (.srec)")->required();
  cmd->add_flag("--json", args->json,
                "print one JSON object on stdout at the end (several instruments: one per "
                "instrument, a line each, then a summary object)");
  cmd->callback([args] {
    if (args->all || args->ports.size() > 1) {
      mrx::cli::exit_with(
          mrx::cli::update_many({args->ports, args->all, args->path, args->json}));
      return;
    }
    UpdateOptions options;
    options.port = args->ports.empty() ? std::string() : args->ports.front();
    options.path = args->path;
    options.json = args->json;
    mrx::cli::exit_with(run_and_tell(options));
  });
});

}  // namespace
