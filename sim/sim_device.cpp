#include "sim/sim_device.h"

#include <algorithm>

namespace mrx {

class SimDevice : public SerialDevice {
 public:
  SimDevice(SimBackend& backend, uint64_t attachment)
      : backend_(backend), attachment_(attachment) {
    ++backend_.live_;
  }
  ~SimDevice() override {
    --backend_.live_;
    if (backend_.held_ && backend_.held_attachment_ == attachment_) backend_.held_ = false;
  }

  int read(uint8_t* buf, size_t n) override {
    Instrument& dev = backend_.device_;
    VirtualClock& clock = backend_.clock_;
    if (broken_) return -1;
    if (n == 0) return alive() ? 0 : -1;
    if (!alive()) return -1;
    const int64_t deadline = clock.now_us() + int64_t{kReadTimeoutMs} * 1000;
    size_t got = 0;
    for (;;) {
      got += dev.take_output(buf + got, n - got, clock.now_us());
      if (!alive()) return got > 0 ? static_cast<int>(got) : -1;
      if (got == n) return static_cast<int>(got);
      if (clock.now_us() >= deadline) return static_cast<int>(got);
      // Sleep until the next thing the device does, or the time-out.
      std::optional<int64_t> next = dev.next_event_us();
      int64_t until = next ? std::min(*next, deadline) : deadline;
      clock.advance_to_us(until);
    }
  }

  bool write(const uint8_t* data, size_t n) override {
    if (broken_ || !alive()) return false;
    if (!backend_.device_.reading()) {
      // Nobody takes the bytes: the write runs out its time and the stream
      // has lost its framing for good.
      backend_.clock_.advance_to_us(backend_.clock_.now_us() + write_timeout_ms(n) * 1000);
      broken_ = true;
      return false;
    }
    backend_.device_.receive(data, n, backend_.clock_.now_us());
    return true;
  }

 private:
  bool alive() {
    Instrument& dev = backend_.device_;
    return dev.attached(backend_.clock_.now_us()) && dev.attachment() == attachment_;
  }

  SimBackend& backend_;
  uint64_t attachment_;
  bool broken_ = false;
};

std::string SimBackend::port() const {
  const int renames = device_.renames();
  return renames == 0 ? port_ : port_ + "-" + std::to_string(renames + 1);
}

SimBackend::SimBackend(Instrument& device, VirtualClock& clock, std::string port)
    : device_(device), clock_(clock), port_(std::move(port)) {}

std::unique_ptr<SerialDevice> SimBackend::open(const std::string& name) {
  if (name != port()) return nullptr;
  if (!device_.attached(clock_.now_us())) return nullptr;
  const uint64_t attachment = device_.attachment();
  if (held_ && held_attachment_ == attachment) return nullptr;  // exclusive
  held_ = true;
  held_attachment_ = attachment;
  ++opens_;
  return std::make_unique<SimDevice>(*this, attachment);
}

}  // namespace mrx
