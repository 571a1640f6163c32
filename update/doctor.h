// mrxcli doctor: what stands between this PC and a firmware update.
//
// A platform backend (doctor_udev.cpp, doctor_win32.cpp) gathers the facts:
// the port scan, the USB devices that come close, the port's device node,
// ModemManager, brltty, the FTDI latency timer and the processes holding the
// port. diagnose() turns them into findings, each problem with the command
// that fixes it. The facts are plain data so that the rules run on any
// platform and in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/ftdi.h"
#include "ports/registry_view.h"
#include "ports/usb_ids.h"

namespace mrx {

struct DoctorUsbDevice {
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string name;  // the product text, may be empty
};

struct DoctorProcess {
  int pid = 0;  // 0: not known
  std::string name;
};

struct DoctorFacts {
  std::string platform;                // "Linux", "Windows"
  std::vector<std::string> ports;      // the instrument ports the scan lists
  std::string scan_error;              // the scan's registry error, if any
  std::string port;                    // the port checked; empty: none found
  bool port_given = false;             // named with --port
  bool port_listed = false;            // the scan lists it (under this or another name)
  std::vector<DoctorUsbDevice> close_devices;   // the instrument's vendors, other products

  // The port's device node (Linux).
  bool node_checked = false;
  bool node_exists = false;
  bool node_usable = false;  // this user may open it for reading and writing
  std::string node_path;
  std::string node_group;
  bool in_group = false;     // this user is in the node's group
  bool uaccess = false;      // udev tagged the node "uaccess"
  std::string user;
  std::string rules_file;    // where the udev rules were found; empty: not installed

  std::optional<bool> modemmanager;   // running; nullopt: cannot tell here
  bool mm_ignores = false;            // the port carries ID_MM_DEVICE_IGNORE=1
  std::optional<bool> brltty;         // running; nullopt: cannot tell here
  std::vector<DoctorUsbDevice> ftdi;  // FTDI devices (vendor 0403) present

  ftdi_info_t latency;  // ftdi_info for the port

  std::optional<std::vector<DoctorProcess>> holders;  // nullopt: not checked
  bool proc_unreadable = false;  // the holders could not be looked for (/proc)
  bool holders_partial = false;  // some processes (other users') could not be seen

  // The claim and open of the port that an update makes, tried.
  bool claim_tried = false;
  std::string claim_error;  // empty: claimed and opened

  std::vector<std::string> unavailable;  // checks this platform cannot make
};

struct DoctorFinding {
  enum Kind { Ok, Problem, Note } kind = Ok;
  std::string text;
  std::string fix;  // problems: the command or step that mends it
};

// The udev rules file as the package installs it.
inline constexpr const char* kUdevRulesName = "70-mrx5.rules";

std::vector<DoctorFinding> diagnose(const DoctorFacts& facts);

// True when no finding is a problem.
bool nothing_in_the_way(const std::vector<DoctorFinding>& findings);

// What the backends share: the scan over the platform's registry view, the
// port to check (the one named, else the scan's first) and the FTDI lookup
// for it, under the name registry_name gives the port in the view. Returns
// the view for further reading (null when it could not be made).
std::unique_ptr<RegistryView> doctor_scan(
    DoctorFacts& f, const std::string& port,
    const std::function<std::string(const std::string&)>& registry_name);

// The facts of this PC, for the port named (empty: the scan's first port).
DoctorFacts gather_doctor_facts(const std::string& port);

}  // namespace mrx
