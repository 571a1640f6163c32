// The two refusals of the Update button, as title and text of a message box,
// shared by the window and mrxcli.
#pragma once

#include <string>

#include "ports/ftdi.h"

namespace mrx {

struct Advice {
  std::string title;
  std::string text;
};

// Update refused while an FTDI converter entry exists for the port and its
// latency timer is 2 ms or more.
inline bool latency_too_high(const ftdi_info_t& info) { return info.kind == 0 && info.latency >= 2; }

// "No USB Serial Port selected" (selport "0").
Advice no_port_advice();

// How to set the port's latency timer to 1 ms, on this platform.
Advice latency_advice(const std::string& port);
// The Windows text (Device Manager) and the Linux text (sysfs latency_timer).
Advice latency_advice_windows(const std::string& port);
Advice latency_advice_linux(const std::string& port);

}  // namespace mrx
