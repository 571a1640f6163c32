// The process's real clock: steady time and real sleeps.
#include <chrono>
#include <thread>

#include "serial/clock.h"

namespace mrx {
namespace {

class RealClock : public Clock {
 public:
  void sleep_ms(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  int64_t now_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace mrx
