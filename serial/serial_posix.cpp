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

#include "serial/port_claim_posix.h"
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

// Why a port cannot be opened, in words that name it.
std::string open_failure(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return path + " is not there (" + std::strerror(err) +
             "): check the cable, or mrxcli ports for the port's name";
    case EACCES:
    case EPERM:
      return "this user may not open " + path + " (" + std::strerror(err) +
             "): mrxcli doctor tells how to get access";
    default:
      return "cannot open " + path + ": " + std::strerror(err);
  }
}

// "in use by mrxcli (process 1234)", or as much as can be seen.
std::string users_text(const struct stat& st, const char* unknown) {
  const auto users = device_users(static_cast<uint64_t>(st.st_rdev));
  if (!users || users->empty()) return unknown;
  std::string text;
  for (const std::string& u : *users) text += (text.empty() ? "" : ", ") + u;
  return text;
}

class PosixSerialBackend : public SerialBackend {
 public:
  std::unique_ptr<PortClaim> claim(const std::string& name) override {
    std::string why;
    return claim_device(name, {}, why);
  }
  // Keyed by the device (its resolved path and number, and the instrument's
  // USB location when known). While it is open, the flock and TIOCEXCL on
  // the device itself keep out every other name for it; the claim is what
  // keeps it while the device is away.
  std::unique_ptr<PortClaim> claim_device(const std::string& name, const std::string& location,
                                          std::string& why) override {
    return claim_posix_port(name, location, why);
  }

  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    std::string why;
    return open_device(name, why);
  }

  std::unique_ptr<SerialDevice> open_device(const std::string& name, std::string& why) override {
    if (name.empty()) {
      why = "no port named";
      return nullptr;
    }
    const std::string path = posix_device_path(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      struct stat st {};
      if (err == EBUSY && stat(path.c_str(), &st) == 0) {
        // TIOCEXCL: only root gets past it.
        why = path + " is held exclusively by " +
              users_text(st, "a program this user cannot see, or was left so by one that was "
                             "killed (unplug the device and plug it in again)");
      } else {
        why = open_failure(path, err);
      }
      return nullptr;
    }
    auto refuse = [&](std::string text) -> std::unique_ptr<SerialDevice> {
      flock(fd, LOCK_UN);
      close(fd);
      why = std::move(text);
      return nullptr;
    };
    struct stat st {};
    fstat(fd, &st);
    // Exclusive: flock keeps out other programs that lock (and root, which
    // TIOCEXCL does not stop); TIOCEXCL keeps out those that do not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
      return refuse(path + " is in use by " + users_text(st, "another program"));
    int excl = 0;
    if (ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0) {
      // Held exclusively, and the open got through all the same (as root).
      // With its flock free, and our claim taken over from a process that
      // is gone, the flag is that process's: one of ours, killed with the
      // port open (a pty keeps the flag after the last close). Clear it.
      // Another program's flag is left alone.
      if (!claimed_from_a_gone_holder(static_cast<uint64_t>(st.st_rdev), path))
        return refuse(path + " is held exclusively by " +
                      users_text(st, "another program (or one that was killed left it so: "
                                     "unplug the device and plug it in again)"));
      ioctl(fd, TIOCNXCL);
    }
    if (!configure(fd)) {
      if (errno == ENOTTY || errno == EINVAL)
        return refuse(path + " is not a serial port (" +
                      (S_ISFIFO(st.st_mode)  ? std::string("a FIFO")
                       : S_ISREG(st.st_mode) ? std::string("a plain file")
                       : S_ISCHR(st.st_mode) ? std::string("a device that is not a terminal")
                                             : std::string("not a device")) +
                      ")");
      return refuse("cannot set " + path + " up as a serial port: " + std::strerror(errno));
    }
    if (ioctl(fd, TIOCEXCL) != 0)
      return refuse("cannot open " + path + " exclusively: " + std::strerror(errno));
    return std::make_unique<PosixSerialDevice>(fd);
  }
};

}  // namespace

SerialBackend& platform_serial_backend() {
  static PosixSerialBackend backend;
  return backend;
}

}  // namespace mrx
