// SerialDevice: one open serial port.
//
// Contract (that of ReadFile under the link's COMMTIMEOUTS: interval 25 ms,
// total constant 25 ms, no multiplier):
//  - read(buf, n), n >= 1, returns the number of bytes read, 0..n, when n
//    bytes have arrived or when 25 ms have passed since the read began or
//    since the last byte arrived, whichever comes first, so an empty read
//    costs 25 ms and a 4-byte acknowledgement that trickles in is read whole
//    as long as it arrives within 25 ms. It returns -1 on an error (the
//    device went away); a device that went away keeps failing at once.
//  - write(data, n) blocks until all n bytes are written, for at most
//    write_timeout_ms(n); false on error or when the time ran out (a peer
//    that stopped reading, CTS held low). A write that failed leaves the
//    device failing at once from then on: the stream has lost its framing.
// Nothing is written past buf[n - 1].
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mrx {

inline constexpr int kReadTimeoutMs = 25;

// Writes: 1 ms a byte (about 11 times the 0.087 ms a byte takes at 115200
// 8N1) plus 2 s, so that only a peer that has stopped runs into it.
inline constexpr int kWriteTimeoutPerByteMs = 1;
inline constexpr int kWriteTimeoutConstantMs = 2000;
inline constexpr int64_t write_timeout_ms(size_t n) {
  return kWriteTimeoutConstantMs + int64_t{kWriteTimeoutPerByteMs} * static_cast<int64_t>(n);
}

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual int read(uint8_t* buf, size_t n) = 0;
  virtual bool write(const uint8_t* data, size_t n) = 0;
};

// A claim on the device a port name opens: while it lives, no other claim on
// that device succeeds, in this program or in another one. It outlives the
// open port, so that an update keeps its port while the instrument restarts.
class PortClaim {
 public:
  virtual ~PortClaim() = default;
  // Covers the device that `name` opens now as well (the instrument came back
  // under another name, or was away when the claim was made). False, with
  // why, when someone else holds it.
  virtual bool extend(const std::string& /*name*/, std::string& /*why*/) { return true; }
  // Takes on a port of another name (the instrument came back under another
  // node) when it covers the same device or none that someone else holds.
  // False where a claim cannot tell: the port is then claimed on its own.
  virtual bool take_on(const std::string& /*name*/, std::string& /*why*/) { return false; }
};

// Opens ports by name, with the link's line settings (115200 8N1, RTS/CTS,
// DTR off, exclusive) and time-outs. Returns nullptr when the port cannot be
// opened or configured.
class SerialBackend {
 public:
  virtual ~SerialBackend() = default;
  virtual std::unique_ptr<SerialDevice> open(const std::string& name) = 0;
  // nullptr when someone else holds a claim on the device. Devices that only
  // this program can reach (the in-process simulator) need none.
  virtual std::unique_ptr<PortClaim> claim(const std::string& /*name*/) {
    return std::make_unique<PortClaim>();
  }

  // As claim() and open(), saying why they failed (where known) in a
  // sentence that names the port ("/dev/ttyACM0 is in use by mrxcli (process 1234)"). `location`,
  // when known, is the instrument's USB location: the claim then holds the
  // instrument wherever it shows up. Backends that know no more than
  // claim() and open() need not override these.
  virtual std::unique_ptr<PortClaim> claim_device(const std::string& name,
                                                  const std::string& /*location*/,
                                                  std::string& why) {
    auto c = claim(name);
    if (!c) why = name + " is in use by another program";
    return c;
  }
  virtual std::unique_ptr<SerialDevice> open_device(const std::string& name,
                                                    std::string& /*why*/) {
    return open(name);  // no reason known
  }
};

// The platform's backend: POSIX termios or Win32.
SerialBackend& platform_serial_backend();

}  // namespace mrx
