// The choice of an instrument port for mrxcli's commands: the scan's list,
// and the refusal to guess when it lists several instruments.
#pragma once

#include <string>
#include <vector>

#include "ports/port_list.h"

namespace mrx::cli {

// One instrument port of the scan, listed once however many tests took it.
struct ListedPort {
  std::string name;
  PortIdentity identity;
};

std::vector<ListedPort> listed_ports(const PortList& list);

// True when the port named on the command line is the listed one: the same
// text, or on POSIX a name without a slash for /dev/NAME.
bool names_port(const std::string& named, const std::string& listed);

// "/dev/ttyUSB0 (location 1-2:1.0, serial number FT1234A)"
std::string described(const ListedPort& port);

// The refusal to guess, one line per port: "mrxcli COMMAND: 2 instrument
// ports are listed:", the ports, "...: nothing was sent: name one with --port".
std::string several_ports(const char* command, const std::vector<ListedPort>& ports);

// The scan of the platform registry. Throws what the registry view throws.
void scan_platform(PortList& list, std::string& selport);

// Without --port: the one instrument port the scan lists. Otherwise tells
// on stderr why not ("mrxcli COMMAND: ..."): no instrument port, or several
// (listed, "name one with --port"), or the scan's error; the port is then
// empty, and `several` tells the refusal to guess (exit 2 in every command).
struct OnlyPort {
  std::string port;
  bool several = false;
};
OnlyPort only_instrument_port(const char* command);

// Where the selection comes from: the platform scan, and the port the user
// named. A named port that the scan lists is that entry, whose instrument
// the update follows by where it sits; one that it does not list (a
// pseudo-terminal, a built-in port) stays selected by its name.
class NamedPorts {
 public:
  explicit NamedPorts(std::string named) : named_(std::move(named)) {}

  // The scan of the Scan Port button. Throws RegistryError, unless a port
  // was named: that one stands then.
  void scan();

  PortSelector& selector() { return selector_; }
  const PortList& list() const { return list_; }
  const std::string& selport() const { return selport_; }

 private:
  std::string named_;
  PortList list_;
  std::string selport_ = "0";
  ListPortSelector selector_{list_, selport_};
};

}  // namespace mrx::cli
