// The doctor's facts on Linux: udev for the USB devices and the port's tags
// and properties, the device node's mode and this user's groups, /proc for
// ModemManager, brltty and the processes that hold the port.
#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <libudev.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial_device.h"
#include "update/doctor.h"
#include "ports/udev_text.h"

namespace mrx {
namespace {

// udev text as a finding shows it: bounded, without a trailing newline or
// blanks, control characters as '?'.
std::string shown(const char* s) {
  std::string out = bounded(s);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

bool hex16(const std::string& s, uint16_t& out) {
  if (s.size() != 4) return false;
  const long v = std::strtol(s.c_str(), nullptr, 16);
  if (s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

struct UdevFree {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

// The USB devices of the instrument's vendors, and the tty of the port.
void read_udev(DoctorFacts& f) {
  std::unique_ptr<udev, UdevFree> u(udev_new());
  if (!u) return;
  std::unique_ptr<udev_enumerate, UdevFree> en(udev_enumerate_new(u.get()));
  if (!en) return;
  udev_enumerate_add_match_subsystem(en.get(), "usb");
  udev_enumerate_add_match_subsystem(en.get(), "tty");
  if (udev_enumerate_scan_devices(en.get()) < 0) return;
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
    std::unique_ptr<udev_device, UdevFree> d(
        udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
    if (!d) continue;
    const std::string subsystem = shown(udev_device_get_subsystem(d.get()));
    if (subsystem == "usb") {
      if (shown(udev_device_get_devtype(d.get())) != "usb_device") continue;
      DoctorUsbDevice dev;
      if (!hex16(shown(udev_device_get_sysattr_value(d.get(), "idVendor")), dev.vid) ||
          !hex16(shown(udev_device_get_sysattr_value(d.get(), "idProduct")), dev.pid)) {
        continue;
      }
      dev.name = shown(udev_device_get_sysattr_value(d.get(), "product"));
      if (dev.vid == kFtdiConverterUsbId.vid) f.ftdi.push_back(dev);
      if (is_instrument_vendor(dev.vid) && !is_instrument_usb_id(dev.vid, dev.pid)) {
        f.close_devices.push_back(dev);
      }
    } else if (!f.node_path.empty() && shown(udev_device_get_devnode(d.get())) == f.node_path) {
      f.uaccess = udev_device_has_tag(d.get(), "uaccess") > 0;
      auto ignores = [](udev_device* x) {
        return x && shown(udev_device_get_property_value(x, "ID_MM_DEVICE_IGNORE")) == "1";
      };
      f.mm_ignores = ignores(d.get()) ||
                     ignores(udev_device_get_parent_with_subsystem_devtype(d.get(), "usb",
                                                                           "usb_device"));
    }
  }
}

std::vector<std::string> rules_dirs() {
  // MRX5_UDEV_RULES_DIRS (colon-separated) replaces udev's own folders.
  const char* env = std::getenv("MRX5_UDEV_RULES_DIRS");
  if (!env) return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                    "/lib/udev/rules.d"};
  std::vector<std::string> dirs;
  std::string s = env;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t colon = s.find(':', start);
    const std::string d = s.substr(start, colon == std::string::npos ? std::string::npos
                                                                      : colon - start);
    if (!d.empty()) dirs.push_back(d);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}

std::string find_rules() {
  for (const auto& dir : rules_dirs()) {
    const std::string path = dir + "/" + kUdevRulesName;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

void read_node(DoctorFacts& f) {
  f.node_checked = true;
  const passwd* pw = getpwuid(getuid());
  f.user = pw && pw->pw_name ? shown(pw->pw_name) : "uid " + std::to_string(getuid());
  f.rules_file = find_rules();
  struct stat st {};
  if (stat(f.node_path.c_str(), &st) != 0) return;
  f.node_exists = true;
  f.node_usable = access(f.node_path.c_str(), R_OK | W_OK) == 0;
  const group* gr = getgrgid(st.st_gid);
  f.node_group = gr && gr->gr_name ? shown(gr->gr_name) : std::to_string(st.st_gid);
  f.in_group = getegid() == st.st_gid;
  gid_t groups[256];
  const int n = getgroups(256, groups);
  for (int i = 0; i < n; ++i) f.in_group = f.in_group || groups[i] == st.st_gid;
}

// Follows a chain of symbolic links to the file it names, at most 16 steps.
std::string link_target(std::string path) {
  for (int i = 0; i < 16; ++i) {
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string next(buf, static_cast<size_t>(n));
    if (next[0] != '/') next = path.substr(0, path.find_last_of('/') + 1) + next;
    path = next;
  }
  return path;
}

// Two paths name one device: the same character device number, or links
// that end at the same file.
bool same_device(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev) return true;
  return link_target(a) == link_target(b);
}

std::string read_comm(const std::string& pid_dir) {
  std::ifstream in(pid_dir + "/comm");
  std::string name;
  std::getline(in, name);
  return shown(name.substr(0, 64).c_str());
}

// ModemManager and brltty by process name, and the processes with the port
// open (by the file their descriptor names, or by its device number).
void read_processes(DoctorFacts& f) {
  f.modemmanager = false;
  f.brltty = false;
  std::string target;
  struct stat node {};
  bool node_is_device = false;
  if (f.node_exists) {
    target = link_target(f.node_path);
    node_is_device = stat(f.node_path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
    f.holders.emplace();
  }
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  bool saw_a_process = false;
  const std::string self = std::to_string(getpid());
  while (dirent* e = proc ? readdir(proc.get()) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || self == e->d_name) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    const std::string name = read_comm(dir);
    if (name == "ModemManager") f.modemmanager = true;
    if (name == "brltty") f.brltty = true;
    saw_a_process = true;
    if (!f.holders) continue;
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir((dir + "/fd").c_str()), closedir);
    if (!fds) {
      // Another user's process (one that just ended is no matter).
      if (errno == EACCES || errno == EPERM) f.holders_partial = true;
      continue;
    }
    while (dirent* fd = readdir(fds.get())) {
      if (fd->d_name[0] == '.') continue;
      const std::string link = dir + "/fd/" + fd->d_name;
      char buf[4096];
      const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
      bool same = n > 0 && std::string(buf, static_cast<size_t>(n)) == target;
      struct stat st {};
      if (!same && node_is_device && stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        same = st.st_rdev == node.st_rdev;
      }
      if (same) {
        f.holders->push_back({std::atoi(e->d_name), name});
        break;
      }
    }
  }
  if (!saw_a_process) {  // no /proc, or an empty one: nothing can be told
    f.modemmanager.reset();
    f.brltty.reset();
    f.holders.reset();
    f.proc_unreadable = true;
  }
}

// The claim and open an update makes, tried: what the facts above cannot
// see (a lock another process holds, an exclusive flag, a node that is no
// serial port) shows here. Only the port's line settings change; nothing
// is sent.
void try_claim(DoctorFacts& f) {
  if (f.port.empty() || !f.node_exists || !f.node_usable) return;
  SerialBackend& backend = platform_serial_backend();
  std::string why;
  auto claim = backend.claim_device(f.port, {}, why);
  std::unique_ptr<SerialDevice> dev;
  if (claim) dev = backend.open_device(f.port, why);
  f.claim_tried = true;
  f.claim_error = dev ? std::string() : (why.empty() ? "cannot open " + f.port : why);
}

}  // namespace

DoctorFacts gather_doctor_facts(const std::string& port) {
  DoctorFacts f;
  f.platform = "Linux";
  // A name without a slash is a node in /dev; the registry view names ports by their node.
  auto node = [](const std::string& p) {
    return p.find('/') == std::string::npos ? "/dev/" + p : p;
  };
  // A port named by another path (a /dev/serial/by-id link) is the listed
  // port with the same device number: the registry view knows that name.
  auto registry_name = [&f, &node](const std::string& p) {
    const std::string n = node(p);
    for (const auto& listed : f.ports) {
      if (listed == n || same_device(listed, n)) return listed;
    }
    return n;
  };
  doctor_scan(f, port, registry_name);
  if (!f.port.empty()) {
    f.node_path = node(f.port);
    read_node(f);
  }
  read_udev(f);
  read_processes(f);
  try_claim(f);
  return f;
}

}  // namespace mrx
