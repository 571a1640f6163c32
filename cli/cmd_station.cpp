// mrxcli station [--log FILE] FILE: a hot-plug update station.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/update_many.h"

namespace {

const bool registered = mrx::cli::register_command("station", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "station",
      "Wait for instruments to be plugged in and update each new one once with FILE.\n"
      "Each runs in parallel with the updates already running (Linux: udev's monitor;\n"
      "Windows: a scan every second). Instruments present at the start are not updated.\n"
      "An instrument is updated once per station run: one that re-enumerates during\n"
      "its update, or is plugged in again after a success, is not updated again\n"
      "(told apart by the serial number its application gives, else by its USB\n"
      "location). Each result goes to the console and, as one JSON line (date, port,\n"
      "location, serial number, versions before and after, result, report), to the\n"
      "production log, appended and flushed line by line. Ctrl-C: no new update\n"
      "starts and the running ones go on to their end; a second Ctrl-C stops them.\n"
      "Then a summary.\n"
      "Exit status: 0 every update successful (or none), 1 one or more failed, 2\n"
      "nothing could start.");
  auto options = std::make_shared<mrx::cli::StationOptions>();
  cmd->add_option("--log", options->log_path,
                  "the production log (JSON lines, appended; default report/station.jsonl)");
  cmd->add_option("FILE", options->path, "S-record loadfile (.srec)")->required();
  cmd->callback([options] { mrx::cli::exit_with(mrx::cli::station(*options)); });
});

}  // namespace
