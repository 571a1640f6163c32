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

}  // namespace mrx::cli
