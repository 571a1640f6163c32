// POSIX serial ports: termios raw 115200 8N1 with RTS/CTS, DTR dropped, opened
// exclusively, and reads with the 25 ms time-outs of the Windows port.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "serial/serial_device.h"

namespace mrx {
namespace {

using Steady = std::chrono::steady_clock;

class PosixSerialDevice : public SerialDevice {
 public:
  explicit PosixSerialDevice(int fd) : fd_(fd) {}
  ~PosixSerialDevice() override {
    // TIOCEXCL outlives the descriptor on a pty; clear it so the port can be
    // opened again (it was not set before we opened it: open refuses that).
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
  }

  int read(uint8_t* buf, size_t n) override {
    if (dead_) return -1;
    if (n == 0) return 0;
    const auto deadline = Steady::now() + std::chrono::milliseconds(kReadTimeoutMs);
    size_t got = 0;
    for (;;) {
      const ssize_t r = ::read(fd_, buf + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        if (got == n) return static_cast<int>(got);
        continue;
      }
      if (r == 0) return hang_up(got);  // end of file: the device went away
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return hang_up(got);

      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      if (left.count() <= 0) return static_cast<int>(got);
      pollfd p{fd_, POLLIN, 0};
      const int pr = poll(&p, 1, static_cast<int>(left.count()));
      if (pr < 0 && errno != EINTR) return hang_up(got);
      if (pr > 0 && !(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return hang_up(got);
      // POLLIN (possibly with POLLHUP): read what is there; the read reports
      // the hang-up once the data is gone.
    }
  }

  bool write(const uint8_t* data, size_t n) override {
    if (dead_) return false;
    const auto deadline = Steady::now() + std::chrono::milliseconds(write_timeout_ms(n));
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::write(fd_, data + done, n - done);
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The output is full: wait for room, but not past the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) return fail();
        pollfd p{fd_, POLLOUT, 0};
        const int pr = poll(&p, 1, static_cast<int>(left.count()));
        if (pr == 0) return fail();  // no room before the deadline
        if (pr < 0 && errno != EINTR) return fail();
        if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return fail();
        continue;
      }
      return fail();
    }
    return true;
  }

 private:
  int hang_up(size_t got) {
    dead_ = true;
    return got > 0 ? static_cast<int>(got) : -1;
  }
  bool fail() {
    dead_ = true;
    return false;
  }

  int fd_;
  bool dead_ = false;
};

bool configure(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;  // not a terminal
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // Non-blocking with VMIN 1: no data reads EAGAIN, end of file reads 0.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) return false;
  termios with_flow = tio;
  with_flow.c_cflag |= CRTSCTS;
  // Some devices (a pty) cannot do hardware flow control: keep the rest.
  if (tcsetattr(fd, TCSANOW, &with_flow) != 0 && tcsetattr(fd, TCSANOW, &tio) != 0)
    return false;
  // DTR off; a pty has no modem lines, which is fine.
  int dtr = TIOCM_DTR;
  ioctl(fd, TIOCMBIC, &dtr);
  return true;
}

std::string device_path(const std::string& name) {
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

// A claim is an flock on a lock file named after the device, in
// MRX5_LOCK_DIR when set, else the first of /run/lock, /var/lock and /tmp
// that is there: shared by every program and user, and released with the
// process however it ends. The files stay (a
// lock file removed while another program waits on it would lock nothing).
class FileClaim : public PortClaim {
 public:
  ~FileClaim() override {
    for (int fd : fds_) close(fd);  // releases the flock
  }
  // False when another claim holds the key, or no lock file can be had.
  // Claims of one program hold one key each.
  bool add(const std::string& key) {
    const std::string path = lock_dir() + "/" + lock_name(key);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
      // Never through a link; a file another user made is opened as it is
      // (a sticky folder may refuse O_CREAT on it).
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
      if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
    fds_.push_back(fd);
    return true;
  }

 private:
  static std::string lock_dir() {
    // MRX5_LOCK_DIR names another folder (a test bed with devices of its own).
    if (const char* env = std::getenv("MRX5_LOCK_DIR"); env && *env) {
      struct stat st {};
      if (stat(env, &st) == 0 && S_ISDIR(st.st_mode)) return env;
    }
    for (const char* dir : {"/run/lock", "/var/lock"}) {
      struct stat st {};
      if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return "/tmp";
  }
  // "mrx5-port_dev_ttyUSB0.lock"; a long path by its hash.
  static std::string lock_name(const std::string& key) {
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
    return "mrx5-port" + name + ".lock";
  }

  std::vector<int> fds_;
};

class PosixSerialBackend : public SerialBackend {
 public:
  // Keyed by the path the port opens under. While it is open, the flock and
  // TIOCEXCL on the device itself keep out every other name for it; the
  // claim is what keeps the name while the device is away.
  std::unique_ptr<PortClaim> claim(const std::string& name) override {
    if (name.empty()) return nullptr;
    auto claim = std::make_unique<FileClaim>();
    if (!claim->add(device_path(name))) return nullptr;
    return claim;
  }

  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    if (name.empty()) return nullptr;
    const std::string path = device_path(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Another program holds it exclusively: as root the open got through
    // all the same. Refuse it, and leave that program's flag alone.
    int excl = 0;
    if (ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0) {
      close(fd);
      return nullptr;
    }
    // Exclusive: flock keeps out other programs that lock (and root, which
    // TIOCEXCL does not stop); TIOCEXCL keeps out those that do not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !configure(fd) || ioctl(fd, TIOCEXCL) != 0) {
      flock(fd, LOCK_UN);
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixSerialDevice>(fd);
  }
};

}  // namespace

SerialBackend& platform_serial_backend() {
  static PosixSerialBackend backend;
  return backend;
}

}  // namespace mrx
