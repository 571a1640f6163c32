// Stop requests from SIGINT, SIGTERM and SIGHUP; SIGPIPE ignored.
#include <signal.h>

#include <atomic>

#include "cli/stop_signals.h"

namespace mrx::cli {
namespace {

std::atomic<StopRequest*> g_stop{nullptr};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];

void on_signal(int sig) {
  StopRequest* stop = g_stop.load();
  if (!stop) return;
  stop->request(sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
}

}  // namespace

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

StopSignals::StopSignals(StopRequest& stop) {
  g_stop.store(&stop);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // Restarted: a log line written as the signal comes is not lost. Waits in
  // poll() come back early (EINTR), which the serial reads take in stride.
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &g_before[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_before[i], nullptr);
  g_stop.store(nullptr);
}

}  // namespace mrx::cli
