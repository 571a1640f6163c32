// Port claims: an flock on a lock file per key, in the first lock folder
// where one can be had. The lock file holds the holder's process id; the
// holder removes it when it lets go (on every way out that runs code: the
// release, a catchable signal), and a file whose lock is free is simply
// taken over. The flock, not the file, is the claim: it ends with its process
// however that ends.
#include "serial/port_claim_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace mrx {
namespace {

// --- lock files removed on a catchable signal ------------------------------

// Fixed slots that a signal handler can read without allocating. Zero at
// load time (no constructor runs): the 256 KiB are touched only when used.
constexpr int kSlots = 64;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
constinit Slot g_slots[kSlots];
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_locks_and_die(int sig) {
  for (Slot& s : g_slots)
    if (s.used.load()) unlink(s.path);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Only where the program leaves the signal to its default (ending): a program
// that handles it ends through its own code, which releases its claims.
// Looked at on each claim, since a program may reset its signals.
void install_cleanup() {
  for (int sig : kEndSignals) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_locks_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

std::mutex g_slots_mutex;

// The path is whole before the slot is marked used.
int take_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used.load()) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].used.store(true);
    return i;
  }
  return -1;
}

void free_slot(int i) {
  if (i < 0) return;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  g_slots[i].used.store(false);
}

// --- what is said once -------------------------------------------------------

void say_once(const std::string& text) {
  static std::mutex m;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(m);
  if (!said.insert(text).second) return;
  std::fprintf(stderr, "%s\n", text.c_str());
}

// --- keys and names ----------------------------------------------------------

std::string device_key(uint64_t rdev) {
  return "dev-" + std::to_string(major(rdev)) + "-" + std::to_string(minor(rdev));
}

// "mrx5-port_dev_ttyUSB0.lock"; a long key by its hash.
std::string lock_name(const std::string& key) {
  std::string name;
  for (unsigned char c : key)
    name += std::isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_';
  if (name.size() > 150) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    name = std::string("_") + hex;
  }
  return "mrx5-" + name + ".lock";
}

// An absolute path with its links followed (at most 16) and "." and ".."
// taken out. Not realpath(): some preload wrappers (umockdev) break it.
std::string resolved(std::string path, std::vector<std::string>* steps = nullptr) {
  for (int i = 0; i < 16; ++i) {
    if (steps) steps->push_back(path);
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string next(buf, static_cast<size_t>(n));
    if (next[0] != '/') next = path.substr(0, path.find_last_of('/') + 1) + next;
    path = std::filesystem::path(next).lexically_normal().string();
  }
  return std::filesystem::path(path).lexically_normal().string();
}

// The USB port ("1-2", "3-1.4": bus and port chain) in a sysfs device link,
// or empty.
std::string usb_port_in_link(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string path(buf, static_cast<size_t>(n));
  std::string port;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // "1-2" or "1-2.3", not an interface ("1-2:1.0") nor a bus ("usb1").
    const size_t dash = part.find('-');
    bool usb = dash != std::string::npos && dash > 0 && dash + 1 < part.size();
    for (size_t i = 0; usb && i < part.size(); ++i)
      usb = std::isdigit(static_cast<unsigned char>(part[i])) || (i == dash) ||
            (part[i] == '.' && i > dash + 1);
    if (usb) port = part;
    start = end + 1;
  }
  return port;
}

// The USB port a character device hangs off, from sysfs: by its number, else
// by the tty's name (a node in /dev whose number sysfs does not know, as in
// a test bed); empty for a device that is no USB device.
std::string usb_port_of(uint64_t rdev, const std::string& name = {}) {
  std::string port = usb_port_in_link("/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                                      std::to_string(minor(rdev)));
  if (port.empty() && name.rfind("/dev/", 0) == 0 && name.find('/', 5) == std::string::npos)
    port = usb_port_in_link("/sys/class/tty/" + name.substr(5));
  return port;
}

// The keys of a port: the name as typed (made absolute), which keeps a link
// (mrxsim's, /dev/serial/by-id/...) while the device behind it is away; and
// the device itself. A USB device is its USB port: the instrument keeps it
// across its restarts whatever node it gets, and a node that another
// instrument gets meanwhile is no conflict. Another device is its resolved
// path and number: a reused pseudo-terminal number may then meet a stale
// claim of another device, a false conflict, the safer error.
std::vector<std::string> port_keys(const std::string& name, const std::string& location) {
  std::vector<std::string> keys;
  if (!location.empty()) keys.push_back("usb-" + location);
  std::string typed = posix_device_path(name);
  if (typed[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) typed = std::string(cwd) + "/" + typed;
  }
  typed = std::filesystem::path(typed).lexically_normal().string();
  keys.push_back("port" + typed);
  std::vector<std::string> steps;
  const std::string path = resolved(typed, &steps);
  struct stat st {};
  const bool device = stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  if (device) {
    // By its number, else by the name of a /dev node on the way to it.
    std::string usb = usb_port_of(static_cast<uint64_t>(st.st_rdev));
    for (size_t i = 0; usb.empty() && i < steps.size(); ++i)
      usb = usb_port_of(static_cast<uint64_t>(st.st_rdev), steps[i]);
    if (!usb.empty()) {
      keys.push_back("usbport-" + usb);
      return keys;
    }
  }
  if (path != typed) keys.push_back("port" + path);
  if (device) keys.push_back(device_key(static_cast<uint64_t>(st.st_rdev)));
  return keys;
}

std::string comm_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  name = name.substr(0, 64);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return name.empty() ? "a program" : name;
}

std::string process_text(long pid) {
  return comm_of(pid) + " (process " + std::to_string(pid) + ")";
}

// Who holds the flock on the open lock file fd: /proc/locks, else the
// process id the file holds when that process lives.
std::string lock_holder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "another program";
  std::ifstream locks("/proc/locks");
  std::string line;
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
    if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos) continue;
    char type[16], mode[16], rw[16], id[64];
    long pid = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %63s", type, mode, rw, &pid, id) == 5 &&
        std::strcmp(id, want) == 0 && pid > 0)
      return process_text(pid);
  }
  char buf[32] = {};
  if (pread(fd, buf, sizeof buf - 1, 0) > 0) {
    const long pid = std::strtol(buf, nullptr, 10);
    if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
      return process_text(pid);
  }
  return "another program";
}

// --- one lock file -----------------------------------------------------------

struct LockFile {
  int fd = -1;
  std::string path;
  int slot = -1;
  bool stale = false;  // taken over from a process that is gone
};

enum class Lock { locked, busy, unusable, no_file };

Lock lock_file(const std::string& dir, const std::string& key, LockFile& out, std::string& why) {
  const std::string path = dir + "/" + lock_name(key);
  constexpr int kOpen = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | kOpen);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      writable = false;  // another user's file: its lock serves all the same
      fd = ::open(path.c_str(), O_RDONLY | kOpen);
    }
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpen, 0644);
      if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: open that one
      if (fd < 0) {
        why = dir + ": " + std::strerror(errno);
        return Lock::no_file;
      }
      // Readable by every user whatever the umask, so that all see the lock.
      fchmod(fd, 0644);
      created = true;
      writable = true;
    }
    if (fd < 0) {
      why = "the lock file " + path + " cannot be opened (" +
            (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno)) + ")";
      return Lock::unusable;
    }
    struct stat st {};
    const char* odd = nullptr;
    if (fstat(fd, &st) != 0) odd = "cannot be looked at";
    else if (S_ISFIFO(st.st_mode)) odd = "is a FIFO";
    else if (S_ISDIR(st.st_mode)) odd = "is a folder";
    else if (!S_ISREG(st.st_mode)) odd = "is not a plain file";
    else if (st.st_nlink != 1) odd = "has other names (hard links)";
    if (odd) {
      close(fd);
      why = "the lock file " + path + " " + odd;
      return Lock::unusable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        why = lock_holder(fd);
        close(fd);
        return Lock::busy;
      }
      why = "the lock file " + path + " cannot be locked (" + std::strerror(errno) + ")";
      close(fd);
      return Lock::unusable;
    }
    // Removed by its holder between our open and our lock: take the new one.
    struct stat now {};
    if (lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      close(fd);
      continue;
    }
    // A lock file left by a process that is gone (killed, or crashed): what
    // it left on the device is stale too.
    if (!created) {
      char buf[32] = {};
      if (pread(fd, buf, sizeof buf - 1, 0) > 0) {
        const long pid = std::strtol(buf, nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) out.stale = true;
      }
    }
    // Our process id, in the ten columns other lock files use; only into a
    // file of our own (never through a file another user planted).
    if (writable && (created || st.st_uid == geteuid())) {
      char pid[16];
      const int n = std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(getpid()));
      if (ftruncate(fd, 0) == 0 && n > 0) (void)!pwrite(fd, pid, static_cast<size_t>(n), 0);
    }
    out.fd = fd;
    out.path = path;
    out.slot = take_slot(path);
    return Lock::locked;
  }
  why = "the lock file " + path + " keeps changing";
  return Lock::unusable;
}

void release(LockFile& f) {
  if (f.fd < 0) return;
  free_slot(f.slot);
  // Removed while still locked, and only if it is still our file: a program
  // that opened it meanwhile sees it gone once it gets the lock, and retries.
  struct stat a {};
  struct stat b {};
  if (fstat(f.fd, &a) == 0 && lstat(f.path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    unlink(f.path.c_str());
  close(f.fd);
  f.fd = -1;
}

// --- keys held in this process ----------------------------------------------

std::mutex g_keys_mutex;
std::set<std::string> g_keys;
std::set<std::string> g_stale_keys;  // held, and taken over from a process that is gone

class FileClaim : public PortClaim {
 public:
  ~FileClaim() override {
    for (auto& [key, file] : held_) {
      release(file);
      std::lock_guard<std::mutex> lock(g_keys_mutex);
      g_keys.erase(key);
      g_stale_keys.erase(key);
    }
  }

  bool add_keys(const std::vector<std::string>& keys, const std::string& port, std::string& why) {
    for (const std::string& key : keys) {
      if (held_.count(key)) continue;
      if (!add(key, port, why)) return false;
    }
    return true;
  }

  bool extend(const std::string& name, std::string& why) override {
    return add_keys(port_keys(name, {}), posix_device_path(name), why);
  }
  bool take_on(const std::string& name, std::string& why) override { return extend(name, why); }

 private:
  bool add(const std::string& key, const std::string& port, std::string& why) {
    {
      std::lock_guard<std::mutex> lock(g_keys_mutex);
      if (!g_keys.insert(key).second) {
        why = port + " is in use by another update in this program";
        return false;
      }
    }
    LockFile file;
    std::vector<std::string> problems;
    bool locked = false;
    for (const std::string& dir : claim_lock_dirs()) {
      std::string what;
      const Lock r = lock_file(dir, key, file, what);
      if (r == Lock::locked) {
        locked = true;
        break;
      }
      if (r == Lock::busy) {
        std::lock_guard<std::mutex> lock(g_keys_mutex);
        g_keys.erase(key);
        why = port + " is in use by " + what;
        return false;
      }
      // A planted or foreign file is named; a folder this user cannot write
      // to is the common case, said only when no folder serves.
      if (r == Lock::unusable) say_once("note: " + what + "; it is left alone");
      problems.push_back(what);
    }
    if (locked) {
      install_cleanup();
      if (file.stale) {
        std::lock_guard<std::mutex> lock(g_keys_mutex);
        g_stale_keys.insert(key);
      }
    } else {
      std::string list;
      for (const std::string& p : problems) list += (list.empty() ? "" : "; ") + p;
      say_once("note: no lock file can be made for " + port + " (" + list +
               "); the port is claimed by its own exclusive open alone");
    }
    held_.emplace(key, file);
    return true;
  }

  std::map<std::string, LockFile> held_;
};

bool usable_dir(const std::string& dir) {
  struct stat st {};
  return !dir.empty() && dir[0] == '/' && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string posix_device_path(const std::string& name) {
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::vector<std::string> claim_lock_dirs() {
  std::vector<std::string> dirs;
  // MRX5_LOCK_DIR names another shared folder (a test bed with devices of its own).
  if (const char* env = std::getenv("MRX5_LOCK_DIR"); env && *env) {
    dirs.push_back(env);
  } else {
    std::string shared = "/tmp";
    for (const char* dir : {"/run/lock", "/var/lock"}) {
      if (usable_dir(dir)) {
        shared = dir;
        break;
      }
    }
    dirs.push_back(shared);
  }
  // Folders of this user's own: they keep out this user's other programs.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && usable_dir(run))
    dirs.push_back(run);
  std::string cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  }
  if (!cache.empty()) {
    mkdir(cache.c_str(), 0700);
    const std::string mine = cache + "/mrx5";
    mkdir(mine.c_str(), 0700);
    if (usable_dir(mine)) dirs.push_back(mine);
  }
  return dirs;
}

std::unique_ptr<PortClaim> claim_posix_port(const std::string& name, const std::string& location,
                                            std::string& why) {
  if (name.empty()) {
    why = "no port named";
    return nullptr;
  }
  auto claim = std::make_unique<FileClaim>();
  if (!claim->add_keys(port_keys(name, location), posix_device_path(name), why)) return nullptr;
  return claim;
}

bool claimed_from_a_gone_holder(uint64_t rdev, const std::string& path) {
  const std::string usb = usb_port_of(rdev, path);
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  return g_stale_keys.count(usb.empty() ? device_key(rdev) : "usbport-" + usb) != 0;
}

std::optional<std::vector<std::string>> device_users(uint64_t rdev) {
  DIR* proc = opendir("/proc");
  if (!proc) return std::nullopt;
  std::vector<std::string> out;
  const long self = static_cast<long>(getpid());
  bool saw_any = false;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const long pid = std::strtol(e->d_name, nullptr, 10);
    if (pid == self) continue;
    const std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;  // another user's process
    saw_any = true;
    while (dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st {};
      if (stat((fd_dir + "/" + fd->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
          static_cast<uint64_t>(st.st_rdev) == rdev) {
        out.push_back(process_text(pid));
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  if (!saw_any) return std::nullopt;  // /proc shows no process's descriptors
  return out;
}

}  // namespace mrx
