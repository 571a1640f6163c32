// mrxcli update with several instruments at once (--port repeated, --all):
// one worker per instrument in this process, each with its own link, log
// and report; only the loadfile's lines, read once, are shared (read-only).
#pragma once

#include <string>
#include <vector>

namespace mrx::cli {

struct ManyUpdateOptions {
  std::vector<std::string> ports;  // named with --port; empty with --all
  bool all = false;                // every instrument port the scan lists
  std::string path;                // the loadfile
  bool json = false;
};

// Exit status: 0 every update successful, 1 one or more failed or did not
// start (the summary names which), 2 none could start (usage, an unknown or
// duplicate --port, no instrument, an unreadable loadfile, ...), 3 every
// update successful but a report could not be saved.
int update_many(const ManyUpdateOptions& options);

struct StationOptions {
  std::string path;      // the loadfile
  std::string log_path;  // the production log (JSON lines, appended)
};

// mrxcli station: waits for instruments to be plugged in and updates each
// new one once, in parallel with those running, until Ctrl-C. Exit status:
// 0 every update successful (or none), 1 one or more failed, 2 nothing could
// start (no loadfile, no report folder, the log cannot be opened).
int station(const StationOptions& options);

}  // namespace mrx::cli
