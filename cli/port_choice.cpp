#include "cli/port_choice.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "ports/platform_registry.h"
#include "ports/scan.h"

namespace mrx::cli {

std::vector<ListedPort> listed_ports(const PortList& list) {
  std::vector<ListedPort> out;
  for (int i = 0; i < list.count(); ++i) {
    const std::string& name = list.at(i);
    auto it = std::find_if(out.begin(), out.end(), [&](const ListedPort& p) { return p.name == name; });
    if (it == out.end()) {
      out.push_back({name, list.identity_at(i)});
    } else {
      if (it->identity.location.empty()) it->identity.location = list.identity_at(i).location;
      if (it->identity.serial.empty()) it->identity.serial = list.identity_at(i).serial;
    }
  }
  return out;
}

bool names_port(const std::string& named, const std::string& listed) {
  if (named == listed) return true;
#ifndef _WIN32
  if (!named.empty() && named.find('/') == std::string::npos) return "/dev/" + named == listed;
#endif
  return false;
}

std::string described(const ListedPort& port) {
  std::string where;
  if (!port.identity.location.empty()) where = "location " + port.identity.location;
  if (!port.identity.serial.empty())
    where += (where.empty() ? "" : ", ") + std::string("serial number ") + port.identity.serial;
  return where.empty() ? port.name : port.name + " (" + where + ")";
}

std::string several_ports(const char* command, const std::vector<ListedPort>& ports) {
  std::string text = "mrxcli " + std::string(command) + ": " + std::to_string(ports.size()) +
                     " instrument ports are listed:\n";
  for (const ListedPort& p : ports) text += "  " + described(p) + "\n";
  text += "mrxcli " + std::string(command) + ": nothing was sent: name one with --port\n";
  return text;
}

void scan_platform(PortList& list, std::string& selport) {
  auto reg = make_platform_registry();
  bool enabled = false;
  scan_ports(*reg, list, selport, enabled);
}

OnlyPort only_instrument_port(const char* command) {
  PortList list;
  std::string selport = "0";
  try {
    scan_platform(list, selport);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxcli %s: port scan: %s\n", command, e.what());
    return {};
  }
  const std::vector<ListedPort> ports = listed_ports(list);
  if (ports.empty()) {
    std::fprintf(stderr,
                 "mrxcli %s: the scan found no instrument port; plug in the MRX5 or name its "
                 "port with --port\n",
                 command);
    return {};
  }
  if (ports.size() > 1) {
    std::fprintf(stderr, "%s", several_ports(command, ports).c_str());
    return {{}, true};
  }
  return {ports.front().name, false};
}

void NamedPorts::scan() {
  try {
    scan_platform(list_, selport_);
  } catch (const std::exception&) {
    if (named_.empty()) throw;
    list_.clear();
  }
  if (named_.empty()) return;
  for (int i = 0; i < list_.count(); ++i) {
    if (names_port(named_, list_.at(i))) {
      list_.select(i);
      selport_ = list_.text();
      return;
    }
  }
  list_.set_text(named_);
  selport_ = named_;
}

}  // namespace mrx::cli
