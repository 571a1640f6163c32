// Stop requests from SIGINT, SIGTERM and SIGHUP; SIGPIPE ignored.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "cli/stop_signals.h"

namespace mrx::cli {
namespace {

std::atomic<StopRequest*> g_stop{nullptr};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];

// Milliseconds of the monotonic clock (clock_gettime may be called here).
int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}
std::atomic<int64_t> g_last_ms{-1000000};

// One Ctrl-C can arrive twice: from the terminal to the whole process group,
// and again from a wrapper (timeout, a script) that passes it on. Within
// 250 ms of the last, a signal is taken as that same request.
constexpr int64_t kSameRequestMs = 250;

void on_signal(int sig) {
  StopRequest* stop = g_stop.load();
  if (!stop) return;
  const int64_t now = now_ms();
  if (now - g_last_ms.load() < kSameRequestMs) return;
  g_last_ms.store(now);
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
