// The Update button's preconditions and their two refusals, as title and
// text of a message box; the window and mrxcli both check them here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "loadfile/loadfile_text.h"
#include "ports/ftdi.h"
#include "ports/registry_view.h"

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

// Linux: the sysfs file of the port's latency timer, and the shell command
// that sets it to 1 ms ("echo 1 | sudo tee FILE").
std::string latency_timer_file(const std::string& port);
std::string latency_timer_command(const std::string& port);

// The names under which a converter entry may list the port: the name as
// given and, off Windows, the device path it opens ("ttyUSB0" opens
// /dev/ttyUSB0) and the targets of the links on the way (a few hops at most).
// The scan lists device paths, but a port typed or named on the command line
// must not skip the latency test.
std::vector<std::string> port_lookup_names(const std::string& port);

// The checks of the Update button for selport: "0" and "" are refused with
// no_port_advice(); an FTDI converter entry with a latency timer of 2 ms or
// more under any of the port's names with latency_advice() for that name.
// Nothing when the update may go on. A registry error reaches the caller.
std::optional<Advice> update_refusal(RegistryView& reg, const std::string& selport);

// The folders that follow the current folder: "report" and "loadfile" in it.
struct Folders {
  std::string reportpath;
  std::string loadfilepath;
};

inline constexpr char kNoCurrentFolder[] =
    "The current folder cannot be determined, so the report and loadfile folders cannot "
    "be found; start from an existing folder";

// The folders of the current folder, or nothing with the reason in error
// when there is no current folder (it was removed): then nothing may start,
// since the reports would go somewhere else.
std::optional<Folders> current_folders(std::string& error);

// What the start of an update found once the loadfile was chosen: the window
// and mrxcli both start through prepare_update(), with the same texts.
struct UpdateStart {
  bool ready = false;
  LoadfileText lines;             // the loadfile's lines, when ready
  std::vector<std::string> log;   // lines for the log, in order
  std::string loadfile_error;     // why the loadfile could not be read; "" when read
  std::optional<Advice> refusal;  // a report folder that cannot be used
};

// Reads the loadfile (read-only, within kMaxLoadfileBytes) and makes sure
// the report folder can take the report, before anything is sent:
// - a loadfile that is not a file: the log line "no loadfile ..";
// - one that cannot be read: "no loadfile .." and "cannot read loadfile
//   PATH: REASON";
// - a missing report folder is created (the log says "report folder created:
//   PATH"); one that cannot be created or written refuses the start with the
//   real reason, in the log and in the refusal.
UpdateStart prepare_update(const std::string& loadfile, const std::string& reportpath);

}  // namespace mrx
