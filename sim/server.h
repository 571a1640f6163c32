// Serves an Instrument on a pseudo-terminal (or on a file descriptor handed
// over by a helper) in real time. The transport lives in server_posix.cpp.
#pragma once

#include <string>

#include "sim/instrument.h"

namespace mrx {

struct ServerOptions {
  std::string link;    // kept a symlink to the current pty; empty: none
  int fd = -1;         // >= 0: serve on this descriptor instead of a pty
  int events_fd = -1;  // with fd: "unplug\n" and "plug\n" go here
  bool trace = false;  // every line received and sent to stderr
};

// Runs until SIGTERM or SIGINT. Each new pty's slave path is printed as one
// line on stdout. Returns the exit code (0 after a signal).
int serve(Instrument& dev, const ServerOptions& options);

// mrxsim --usb: replaces the process with /usr/bin/python3 running
// mrxsim-usb.py from the folder of the running program (the build folder)
// or from where cmake --install puts it, with all of argv after the script
// path and the program's own path in MRXSIM_PROGRAM. Returns only on failure
// (exit code, message given).
int exec_usb_helper(int argc, char** argv);

}  // namespace mrx
