#include "settings/upload.h"

#include <cstring>

namespace mrx {

void upload(Link& link, SettingsRecord& set, UploadTarget& window) {
  window.set_status("Upload ..");
  // The units first: the values after them are read in the units just read.
  for (int f = 0; f < kFields; ++f) {
    const int32_t v = read_reply(f, link.mrx_cmd(get_command(f).c_str(), kGetWait), set);
    switch (setting(f).control) {
      case Control::list:
        window.select_entry(f, v);
        // After the last unit the spinners take the ranges of the units read.
        if (field_kind(f) == Kind::unit && field_kind(f + 1) != Kind::unit)
          window.apply_ranges(set);
        break;
      case Control::spinner: window.move_spinner(f, v); break;
      case Control::code: window.set_code_text(f, value_text(f, v, set)); break;
    }
  }
  window.set_status("Done");
}

bool open_sequence(Link& link, const std::string& selport, SettingsRecord& set,
                   UploadTarget& window) {
  const bool open = link.OpenCom(selport) == 1;
  char mode[256] = {};
  if (open) {
    std::strncpy(mode, link.mrx_cmd("md mach\r", kModeWait), sizeof mode - 1);
    upload(link, set, window);
  }
  window.set_status(std::string("com ") + (open ? "ok" : "fail") + " mode " +
                    (mode[0] ? mode : "none"));
  return open;
}

void load_defaults(Link& link, bool imperial, SettingsRecord& set, UploadTarget& window) {
  link.mrx_cmd(imperial ? "sd imp\r" : "sd met\r", kDefaultsWait);
  upload(link, set, window);
}

bool read_all(Link& link, SettingsRecord& set, SettingsValues& values, std::string& error) {
  for (int f = 0; f < kFields; ++f) {
    const std::string reply = link.mrx_cmd(get_command(f).c_str(), kGetWait);
    if (reply.empty()) {
      error = std::string("the instrument did not answer \"") +
              get_command(f).substr(0, get_command(f).size() - 1) + "\" (" + field_name(f) + ")";
      return false;
    }
    int32_t v = read_reply(f, reply, set);
    if (is_spinner(f)) v = clamp_position(f, v, set);
    values[static_cast<size_t>(f)] = v;
  }
  return true;
}

bool enter_machine_mode(Link& link, std::string& error) {
  if (link.mrx_cmd("md mach\r", kModeWait)[0] != '\0') return true;
  error = "the instrument did not answer \"md mach\"";
  return false;
}

}  // namespace mrx
