// The simulated instrument as an in-process serial port, in virtual time.
//
// VirtualClock: sleep_ms moves time on; nothing else does, except the reads
// of a SimDevice, which move it to the moment they return (an empty read
// costs exactly 25 ms). SimBackend opens one port name onto an Instrument
// with the SerialDevice contract of serial/serial_device.h:
//  - read(buf, n) returns as soon as n bytes are there, or 25 ms after it
//    began, with what came (0..n);
//  - open fails while the device is away (restarting, unplugged) and while
//    another handle of the same attachment is open (ports are exclusive);
//  - a handle opened before the device went away returns -1 from read and
//    false from write for good;
//  - a write to a device that has stopped reading (stall) takes the write
//    time-out and fails, and the handle fails for good.
// Handles must not outlive their backend. Single threaded and deterministic.
// Typical set-up:
//   mrx::SimWorld w;                     // instrument on port "SIM"
//   mrx::Link link(w.backend, w.clock);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/clock.h"
#include "serial/serial_device.h"
#include "sim/instrument.h"

namespace mrx {

class VirtualClock : public Clock {
 public:
  void sleep_ms(int ms) override {
    if (ms > 0) now_us_ += int64_t{ms} * 1000;
  }
  int64_t now_ms() override { return now_us_ / 1000; }
  int64_t now_us() const { return now_us_; }
  // Moves time to t (never backwards).
  void advance_to_us(int64_t t) {
    if (t > now_us_) now_us_ = t;
  }

 private:
  int64_t now_us_ = 0;
};

class SimBackend : public SerialBackend {
 public:
  SimBackend(Instrument& device, VirtualClock& clock, std::string port = "SIM");
  std::unique_ptr<SerialDevice> open(const std::string& name) override;

  // The port's name: after the device came back under another name
  // (port-rename) "SIM-2", "SIM-3", ...
  std::string port() const;
  void set_port(std::string port) { port_ = std::move(port); }
  int opens() const { return opens_; }        // successful opens
  int open_handles() const { return live_; }  // handles not yet destroyed

 private:
  friend class SimDevice;
  Instrument& device_;
  VirtualClock& clock_;
  std::string port_;
  int opens_ = 0;
  int live_ = 0;
  uint64_t held_attachment_ = 0;
  bool held_ = false;
};

// One world for a test: a clock, an instrument and the backend that opens it.
struct SimWorld {
  explicit SimWorld(InstrumentOptions options = {}, std::string port = "SIM")
      : dev(std::move(options)), backend(dev, clock, std::move(port)) {}
  VirtualClock clock;
  Instrument dev;
  SimBackend backend;
};

}  // namespace mrx
