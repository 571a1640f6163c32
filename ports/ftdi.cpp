#include "ports/ftdi.h"

#include <cctype>

namespace mrx {
namespace {

// At most four decimal digits at s[pos], at least one; pos moves past them.
bool read_number(const std::string& s, size_t& pos, int32_t& out) {
  int32_t value = 0;
  size_t digits = 0;
  while (digits < 4 && pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0) return false;
  out = value;
  return true;
}

bool literal(const std::string& s, size_t& pos, const char* text) {
  for (; *text; ++text, ++pos) {
    if (pos >= s.size() || s[pos] != *text) return false;
  }
  return true;
}

}  // namespace

bool read_ftdi_ids(const std::string& name, int32_t& vid, int32_t& pid) {
  size_t pos = 0;
  int32_t v = 0;
  int32_t p = 0;
  if (!literal(name, pos, "VID_") || !read_number(name, pos, v)) return false;
  if (!literal(name, pos, "+PID_") || !read_number(name, pos, p)) return false;
  vid = v;
  pid = p;
  return true;
}

ftdi_info_t ftdi_info(RegistryView& reg, const std::string& port, const ScanNote& note) {
  ftdi_info_t info;
  if (!reg.key_exists(kFtdiBusKey)) {
    if (note) note("  ftdi: no FTDIBUS key");
    return info;
  }
  for (const auto& name : reg.subkeys(kFtdiBusKey)) {
    const std::string rel = name + "\\0000\\Device Parameters\\";
    const std::string path = std::string(kFtdiBusKey) + rel;
    std::optional<std::string> port_name = reg.read_text(path, "PortName");
    std::optional<uint32_t> latency = reg.read_dword(path, "LatencyTimer");  // may throw
    const bool match = port_name && latency && *port_name == port;
    if (match) {
      info.found = 1;
      info.latency = static_cast<int32_t>(*latency);
      info.kind = 0;
      if (!read_ftdi_ids(rel, info.vid, info.pid)) {
        info.found = 0;
        info.latency = 0;
        info.vid = 0;
        info.pid = 0;
      }
    }
    if (note) {
      std::string line = "  ftdi: FTDIBUS\\" + rel + ": PortName ";
      line += port_name ? "\"" + *port_name + "\"" : std::string("missing");
      line += ", LatencyTimer ";
      line += latency ? std::to_string(*latency) : std::string("missing");
      if (match) {
        line += info.found ? ", matches: vid " + std::to_string(info.vid) + " pid " +
                                 std::to_string(info.pid)
                           : ", matches but the key name has no readable VID_/PID_ ids";
      } else {
        line += ", no match";
      }
      note(line);
    }
  }
  return info;
}

}  // namespace mrx
