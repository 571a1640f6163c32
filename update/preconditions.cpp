#include "update/preconditions.h"

namespace mrx {
namespace {

// Single-quotes a path for a shell command line unless it is plainly safe.
std::string shell_word(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-' || c == ':' || c == '+';
    if (!ok) plain = false;
  }
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

const char* kLatencyTitle = "Bad USB Serial Port 'latency timer' value";

}  // namespace

Advice no_port_advice() {
  return {"No USB Serial Port selected",
          "No USB Serial Port selected.\nPlug in MRX5 and press 'Scan' button"};
}

Advice latency_advice_windows(const std::string& port) {
  return {kLatencyTitle,
          "Set " + port +
              " 'latency timer' value to 1ms.\nDo this from Windows Device Manager utility.\nOpen "
              "Device Manager (run 'devmgmt') and locate 'Ports (COM & LPT).\nFind " +
              port + " and edit 'latency timer' value."};
}

Advice latency_advice_linux(const std::string& port) {
  // The usb-serial device is named after the tty: /dev/ttyUSB0 -> ttyUSB0.
  const size_t slash = port.find_last_of('/');
  const std::string tty = slash == std::string::npos ? port : port.substr(slash + 1);
  const std::string file = "/sys/bus/usb-serial/devices/" + tty + "/latency_timer";
  return {kLatencyTitle,
          "Set " + port + " 'latency timer' value to 1ms.\nIt is the file " + file +
              ".\nRun: echo 1 | sudo tee " + shell_word(file) +
              "\nThe setting lasts until the converter is plugged in again."};
}

Advice latency_advice(const std::string& port) {
#ifdef _WIN32
  return latency_advice_windows(port);
#else
  return latency_advice_linux(port);
#endif
}

}  // namespace mrx
