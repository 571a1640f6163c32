// A port onto another backend (the simulated instrument) whose replies to
// chosen command lines are replaced by bytes the instrument itself never
// sends: nothing, a word it does not use, NUL bytes, a reply without its
// CR. The command is not passed on; every other line is.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "serial/serial_device.h"

namespace mrx::testing {

class ReplyOverride : public SerialBackend {
 public:
  explicit ReplyOverride(SerialBackend& inner) : inner_(inner) {}

  // Command line without its CR ("ga alth") -> the bytes sent back instead
  // of the reply; "" is silence. Add the CR where the reply should end.
  std::map<std::string, std::string> replies;

  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    std::unique_ptr<SerialDevice> dev = inner_.open(name);
    if (!dev) return nullptr;
    return std::make_unique<Device>(*this, std::move(dev));
  }

 private:
  struct Device : SerialDevice {
    Device(ReplyOverride& o, std::unique_ptr<SerialDevice> d) : owner(o), inner(std::move(d)) {}
    int read(uint8_t* buf, size_t n) override {
      if (pending.empty()) return inner->read(buf, n);
      const size_t k = std::min(n, pending.size());
      std::copy_n(pending.begin(), k, buf);
      pending.erase(0, k);
      return static_cast<int>(k);
    }
    bool write(const uint8_t* data, size_t n) override {
      const std::string line(reinterpret_cast<const char*>(data), n);
      if (!line.empty() && line.back() == '\r') {
        const auto it = owner.replies.find(line.substr(0, line.size() - 1));
        if (it != owner.replies.end()) {
          pending += it->second;
          return true;
        }
      }
      return inner->write(data, n);
    }
    ReplyOverride& owner;
    std::unique_ptr<SerialDevice> inner;
    std::string pending;
  };

  SerialBackend& inner_;
};

}  // namespace mrx::testing
