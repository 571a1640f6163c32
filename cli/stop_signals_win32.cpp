// Stop requests from the console: Ctrl-C, Ctrl-Break and the console closing.
#include <windows.h>

#include <atomic>

#include "cli/stop_signals.h"

namespace mrx::cli {
namespace {

std::atomic<StopRequest*> g_stop{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
  StopRequest* stop = g_stop.load();
  if (!stop) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
      stop->request("Ctrl-C");
      return TRUE;
    case CTRL_BREAK_EVENT:
      stop->request("Ctrl-Break");
      return TRUE;
    default:
      // The console closes, the user logs off, Windows shuts down: the
      // process ends when this handler returns (or after some 5 s), so the
      // update is stopped now and given a little of that time to write its
      // failure ending.
      stop->request("the console closing");
      stop->request("the console closing");
      for (int i = 0; i < 40 && g_stop.load(); ++i) Sleep(100);
      return TRUE;
  }
}

}  // namespace

// Windows has no SIGPIPE: a closed pipe is a failed write already.
void ignore_broken_pipe() {}

StopSignals::StopSignals(StopRequest& stop) {
  g_stop.store(&stop);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  g_stop.store(nullptr);
}

}  // namespace mrx::cli
