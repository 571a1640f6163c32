// POSIX serial ports: termios raw 115200 8N1 with RTS/CTS, DTR dropped, opened
// exclusively, and reads with the 25 ms time-outs of the Windows port.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstddef>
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

// A claim is a name in the abstract socket namespace: bound while the claim
// lives, gone with the process however it ends, and the same for every user.
class SocketClaim : public PortClaim {
 public:
  ~SocketClaim() override {
    for (int fd : fds_) close(fd);
  }
  // False when another claim has the key.
  bool add(const std::string& key) {
    std::string name = "mrx5-port:" + key;
    sockaddr_un addr{};
    if (name.size() + 1 > sizeof addr.sun_path) {
      // Too long for the address: a hash of it stands in.
      uint64_t h = 1469598103934665603ull;
      for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
      name = std::string("mrx5-port#") + hex;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
      close(fd);
      return false;
    }
    fds_.push_back(fd);
    return true;
  }

 private:
  std::vector<int> fds_;
};

class PosixSerialBackend : public SerialBackend {
 public:
  // The device is known by the path it is opened under and, when that is a
  // link, by where the link leads: a second program that names the same
  // port another way, or the same link while it points elsewhere, is kept
  // out.
  std::unique_ptr<PortClaim> claim(const std::string& name) override {
    if (name.empty()) return nullptr;
    const std::string path = device_path(name);
    auto claim = std::make_unique<SocketClaim>();
    if (!claim->add(path)) return nullptr;
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) != nullptr && path != real && !claim->add(real))
      return nullptr;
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
