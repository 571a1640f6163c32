#include "update/doctor.h"

#include <algorithm>

#include "update/preconditions.h"
#include "ports/platform_registry.h"
#include "ports/scan.h"
#include "ports/usb_ids.h"

namespace mrx {
namespace {

std::string usb_id(const DoctorUsbDevice& d) {
  std::string s = usb_id_text({d.vid, d.pid});
  if (!d.name.empty()) s += " (" + d.name + ")";
  return s;
}

// "36af:0100, 36af:0101, 8765:1111, 8765:1256 and the FTDI converter 0403:6015"
std::string accepted_ids() {
  std::string s;
  for (const auto& id : kInstrumentUsbIds) {
    if (!s.empty()) s += ", ";
    s += usb_id_text(id);
  }
  return s + " and the FTDI converter " + usb_id_text(kFtdiConverterUsbId);
}

const char* kInstallRules =
    "install the mrx5-tools package, or: sudo cp packaging/70-mrx5.rules /etc/udev/rules.d/ && "
    "sudo udevadm control --reload && sudo udevadm trigger --action=add --subsystem-match=tty";

void add(std::vector<DoctorFinding>& out, DoctorFinding::Kind kind, std::string text,
         std::string fix = {}) {
  out.push_back({kind, std::move(text), std::move(fix)});
}

void check_port(const DoctorFacts& f, std::vector<DoctorFinding>& out) {
  if (!f.scan_error.empty()) {
    add(out, DoctorFinding::Problem, "the port scan failed: " + f.scan_error,
        "mrxcli ports --verbose shows what the scan read");
  }
  if (f.port.empty()) {
    std::string text = "no instrument port found";
    if (!f.close_devices.empty()) {
      text += "; USB devices of the instrument's vendors with other product ids:";
      for (const auto& d : f.close_devices) text.append(" ").append(usb_id(d));
    }
    add(out, DoctorFinding::Problem, text,
        f.close_devices.empty()
            ? "plug in the MRX5 (or its FTDI converter " + usb_id_text(kFtdiConverterUsbId) +
                  ") and run mrxcli doctor again"
            : "the tool takes " + accepted_ids() + ": plug in the instrument itself, not another device");
    return;
  }
  // A port listed by both tests counts once.
  std::vector<std::string> distinct;
  for (const auto& p : f.ports) {
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  }
  if (distinct.size() > 1) {
    std::string names;
    for (const auto& p : distinct) names += (names.empty() ? "" : ", ") + p;
    const std::string text = std::to_string(distinct.size()) +
                             " instrument ports are listed (" + names +
                             "); without --port, mrxcli update and mrxcli settings refuse to "
                             "guess which instrument is meant";
    const std::string fix = "name one with --port, e.g. mrxcli update --port " + distinct.front() +
                            " FILE (mrxcli doctor --port " + distinct.front() +
                            " checks that one), or unplug the others";
    if (f.port_given) {
      add(out, DoctorFinding::Note, text + ": " + fix);
    } else {
      add(out, DoctorFinding::Problem, text, fix);
    }
  }
  if (f.port_given) {
    if (f.port_listed) {
      add(out, DoctorFinding::Ok, "port " + f.port + " (the scan lists it)");
    } else {
      add(out, DoctorFinding::Note,
          "port " + f.port + " is not among the instrument ports the scan lists");
    }
  } else {
    add(out, DoctorFinding::Ok, "port " + f.port + " (the first the scan lists)");
  }
}

void check_node(const DoctorFacts& f, std::vector<DoctorFinding>& out) {
  if (!f.node_checked || f.port.empty()) return;
  if (!f.node_exists) {
    add(out, DoctorFinding::Problem, f.node_path + " does not exist",
        "check the port name: mrxcli ports lists the instrument's ports");
    return;
  }
  if (f.node_usable) {
    add(out, DoctorFinding::Ok, f.node_path + " is readable and writable by " + f.user);
    return;
  }
  std::string text = f.node_path + " is not readable and writable by " + f.user;
  if (!f.node_group.empty()) text += " (group " + f.node_group + ")";
  std::string fix;
  if (f.rules_file.empty()) {
    text += "; the udev rules " + std::string(kUdevRulesName) + " are not installed";
    fix = kInstallRules;
  } else if (!f.uaccess) {
    text += "; the udev rules are in " + f.rules_file + " but the node has no uaccess tag";
    fix = "unplug the instrument and plug it in again, or: sudo udevadm trigger --action=add " +
          f.node_path;
  } else {
    text += "; uaccess gives the port only to the user of the active local session";
    fix = "log in at this PC's own screen";
  }
  if (!f.node_group.empty() && !f.in_group && f.node_group != "root") {
    fix += "; or join the group: sudo usermod -aG " + f.node_group + " " + f.user +
           " (then log in again)";
  }
  add(out, DoctorFinding::Problem, text, fix);
}

void check_services(const DoctorFacts& f, std::vector<DoctorFinding>& out) {
  if (f.modemmanager && *f.modemmanager && !f.port.empty()) {
    if (f.mm_ignores) {
      add(out, DoctorFinding::Ok, "ModemManager runs and is told to ignore " + f.port);
    } else {
      add(out, DoctorFinding::Problem,
          "ModemManager is running and not told to ignore " + f.port +
              "; it probes new serial ports and can break into an update",
          std::string(kInstallRules) + "; or: sudo systemctl stop ModemManager");
    }
  }
  if (f.brltty && *f.brltty && !f.ftdi.empty()) {
    std::string devices;
    for (const auto& d : f.ftdi) devices.append(" ").append(usb_id(d));
    add(out, DoctorFinding::Problem,
        "brltty is running and claims FTDI devices for braille displays, which takes the "
        "serial port away:" + devices,
        "sudo systemctl stop brltty-udev.service brltty.service && sudo systemctl mask "
        "brltty-udev.service (or: sudo apt remove brltty), then plug the converter in again");
  }
}

void check_latency(const DoctorFacts& f, std::vector<DoctorFinding>& out) {
  if (f.port.empty() || f.latency.kind != 0) return;
  const std::string ms = std::to_string(f.latency.latency) + " ms";
  if (f.latency.latency <= 1) {
    add(out, DoctorFinding::Ok, "the FTDI latency timer of " + f.port + " is " + ms);
    return;
  }
  std::string fix;
  if (f.platform == "Windows") {
    fix = "Device Manager (devmgmt): Ports (COM & LPT), " + f.port +
          ", Port Settings, Advanced: latency timer 1 ms";
  } else {
    fix = latency_timer_command(f.port);
    if (f.rules_file.empty()) fix += "; to keep it for every plug-in, " + std::string(kInstallRules);
  }
  add(out, DoctorFinding::Problem,
      "the FTDI latency timer of " + f.port + " is " + ms + "; an update needs 1 ms", fix);
}

void check_holders(const DoctorFacts& f, std::vector<DoctorFinding>& out) {
  if (f.port.empty()) return;
  if (f.proc_unreadable) {
    add(out, DoctorFinding::Note,
        "cannot tell whether another process holds " + f.port + ": /proc cannot be read here");
    return;
  }
  if (!f.holders) return;
  if (f.holders->empty()) {
    if (f.holders_partial) {
      add(out, DoctorFinding::Note,
          "no process of this user holds " + f.port + "; whether one of another user does "
          "cannot be told, since their processes cannot be seen (root can)");
    } else {
      add(out, DoctorFinding::Ok, "no other process holds " + f.port);
    }
    return;
  }
  for (const auto& h : *f.holders) {
    if (h.pid > 0) {
      add(out, DoctorFinding::Problem,
          f.port + " is held by " + h.name + " (process " + std::to_string(h.pid) + ")",
          "close " + h.name + ", or: kill " + std::to_string(h.pid));
    } else {
      add(out, DoctorFinding::Problem, f.port + " is held by " + h.name,
          "close the program that has " + f.port + " open");
    }
  }
}

void check_claim(const DoctorFacts& f, std::vector<DoctorFinding>& out) {
  if (f.port.empty() || !f.claim_tried) return;
  if (f.claim_error.empty()) {
    add(out, DoctorFinding::Ok, f.port + " can be claimed and opened as an update does");
    return;
  }
  const std::string& e = f.claim_error;
  std::string fix = "mrxcli ports lists the instrument's ports";
  if (e.find(" is in use by ") != std::string::npos)
    fix = "wait until that program ends (an update in progress), or close it";
  else if (e.find(" is held exclusively by ") != std::string::npos)
    fix = "close the program that holds it; a port that a killed program left so comes back "
          "when the device is plugged in again";
  else if (e.find(" is not a serial port") != std::string::npos)
    fix = "name the instrument's port: mrxcli ports lists them";
  add(out, DoctorFinding::Problem, e, fix);
}

}  // namespace

std::vector<DoctorFinding> diagnose(const DoctorFacts& f) {
  std::vector<DoctorFinding> out;
  check_port(f, out);
  check_node(f, out);
  check_services(f, out);
  check_latency(f, out);
  check_holders(f, out);
  check_claim(f, out);
  for (const auto& what : f.unavailable) {
    add(out, DoctorFinding::Note, what + ": not available on " + f.platform);
  }
  return out;
}

std::unique_ptr<RegistryView> doctor_scan(
    DoctorFacts& f, const std::string& port,
    const std::function<std::string(const std::string&)>& registry_name) {
  std::unique_ptr<RegistryView> reg;
  try {
    reg = make_platform_registry();
    PortList list;
    std::string selport = "0";
    bool update_enabled = false;
    scan_ports(*reg, list, selport, update_enabled);
    f.ports = list.items();
  } catch (const RegistryError& e) {
    f.scan_error = e.what();
  }
  f.port_given = !port.empty();
  f.port = f.port_given ? port : (f.ports.empty() ? std::string() : f.ports.front());
  if (f.port.empty()) return reg;
  const std::string name = registry_name(f.port);
  for (const auto& p : f.ports) f.port_listed = f.port_listed || p == f.port || p == name;
  if (reg) {
    try {
      f.latency = ftdi_info(*reg, name);
    } catch (const RegistryError& e) {
      if (f.scan_error.empty()) f.scan_error = e.what();
    }
  }
  return reg;
}

bool nothing_in_the_way(const std::vector<DoctorFinding>& findings) {
  for (const auto& x : findings) {
    if (x.kind == DoctorFinding::Problem) return false;
  }
  return true;
}

}  // namespace mrx
