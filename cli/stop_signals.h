// The signals that end a program, turned into stop requests while an update
// runs, and a closed stdout turned into a failed write.
#pragma once

#include "update/stop_request.h"

namespace mrx::cli {

// A closed pipe or terminal on stdout makes writes fail (EPIPE) instead of
// ending the program: the dialogue with the instrument goes on.
void ignore_broken_pipe();

// While it lives, SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break
// and the console closing) are requests on `stop` instead of the end of the
// program; then the signals are handled as before. One at a time.
class StopSignals {
 public:
  explicit StopSignals(StopRequest& stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

}  // namespace mrx::cli
