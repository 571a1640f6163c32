#include "settings/upload.h"

#include <cstdio>
#include <cstring>

namespace mrx {

namespace {

int clamp_position(int spinner, int p, const SettingsRecord& units) {
  const int lo = spinner_min(spinner), hi = spinner_max(spinner, units);
  return p < lo ? lo : p > hi ? hi : p;
}

std::string code_text(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(v));
  return buf;
}

}  // namespace

void upload(Link& link, SettingsRecord& set, UploadTarget& window) {
  window.set_status("Upload ..");
  for (int f = F_alt; f <= F_sog; ++f) {
    read_reply(f, link.mrx_cmd(get_command(f).c_str(), kGetWait), set);
    window.select_entry(f, set[f]);
  }
  window.apply_ranges(set);
  for (int f = F_alth; f <= F_desct; ++f) {
    const int32_t v = read_reply(f, link.mrx_cmd(get_command(f).c_str(), kGetWait), set);
    const Kind k = field_kind(f);
    if (k == Kind::option) {
      window.select_entry(f, v);
      continue;
    }
    if (f == F_dat) window.set_field_text(-1, v == 0 ? std::string("WGS1984") : std::to_string(v));
    window.set_position(field_spinner(f), v);
  }
  for (int c = 0; c < kCodes; ++c) {
    const int f = code_field(c);
    read_reply(f, link.mrx_cmd(get_command(f).c_str(), kGetWait), set);
    window.set_field_text(c, code_text(set[f]));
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
    if (const int s = field_spinner(f)) v = clamp_position(s, v, set);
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
