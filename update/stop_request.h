// StopRequest: a wish to stop, made from outside the work it stops (a signal,
// a console event, a window) and polled by that work between its steps.
//
// The first request asks to start no new work and to stop where stopping is
// harmless; the second asks to end running work now, even where that leaves
// an instrument in its bootloader. Several updates in one process may share
// one request. request() only touches lock-free atomics, so a signal handler
// may call it.
#pragma once

#include <atomic>

namespace mrx {

class StopRequest {
 public:
  // `source` names what asked ("SIGINT", "Ctrl-C"); it must outlive the
  // request (a string literal).
  void request(const char* source = nullptr) noexcept {
    if (source) source_.store(source, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_acq_rel);
  }
  int count() const noexcept { return count_.load(std::memory_order_acquire); }
  bool requested() const noexcept { return count() >= 1; }
  bool forced() const noexcept { return count() >= 2; }
  // What made the last request; "a stop request" when it did not say.
  const char* source() const noexcept {
    const char* s = source_.load(std::memory_order_relaxed);
    return s ? s : "a stop request";
  }

 private:
  std::atomic<int> count_{0};
  std::atomic<const char*> source_{nullptr};
  static_assert(std::atomic<int>::is_always_lock_free);
  static_assert(std::atomic<const char*>::is_always_lock_free);
};

}  // namespace mrx
