// The real-time transport of mrxsim: a pty per attachment (a restart closes
// it, so the tool sees a hang-up, and makes a new one, as a USB device that
// re-enumerates does), or a descriptor handed over by the USB helper.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/server.h"

namespace mrx {
namespace {

constexpr size_t kMaxPending = 1 << 20;  // output bytes kept for a reader that is behind

int stop_pipe[2] = {-1, -1};

void on_signal(int) {
  const char c = 's';
  ssize_t r = ::write(stop_pipe[1], &c, 1);
  (void)r;
}

int64_t mono_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

void say(const char* fmt, const std::string& a = "") {
  std::fprintf(stderr, fmt, a.c_str());
  std::fflush(stderr);
}

bool set_nonblock(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// One pty: the master we serve on, and a slave descriptor held open so that
// the pty lives (and keeps its raw settings) while no tool has it open.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  bool open_new() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return fail("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) return fail("grantpt/unlockpt");
    char name[PATH_MAX];
    if (ptsname_r(master, name, sizeof name) != 0) return fail("ptsname_r");
    path = name;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return fail("open slave");
    termios t{};
    if (tcgetattr(slave, &t) != 0) return fail("tcgetattr");
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(slave, TCSANOW, &t) != 0) return fail("tcsetattr");
    if (!set_nonblock(master)) return fail("fcntl");
    return true;
  }
  bool fail(const char* what) {
    std::fprintf(stderr, "mrxsim: cannot make a pty (%s: %s)\n", what, std::strerror(errno));
    close_all();
    return false;
  }
  void close_all() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
  }
};

bool is_symlink(const std::string& p) {
  struct stat st{};
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& p) {
  struct stat st{};
  return lstat(p.c_str(), &st) == 0;
}

// Points link at target in one step (a new symlink renamed over the old).
bool relink(const std::string& link, const std::string& target) {
  const std::string tmp = link + ".mrxsim-" + std::to_string(getpid());
  ::unlink(tmp.c_str());
  if (symlink(target.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "mrxsim: cannot link %s to %s: %s\n", link.c_str(), target.c_str(),
                 std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void write_event(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t r = ::write(fd, text, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    text += r;
    n -= static_cast<size_t>(r);
  }
}

// Stops on SIGTERM, SIGINT and SIGHUP through the stop pipe; no SIGPIPE.
bool catch_stop_signals() {
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("mrxsim: pipe");
    return false;
  }
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
#ifdef __linux__
  // Wake-ups on time to the microsecond: the wire-time emulation and the
  // reply times rest on them.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  return true;
}

void close_stop_pipe() {
  ::close(stop_pipe[0]);
  ::close(stop_pipe[1]);
  stop_pipe[0] = stop_pipe[1] = -1;
}

// The model served on a port: its own pty, or the descriptor it was given.
// The port comes and goes with the model's attachment (its restarts).
class Server {
 public:
  Server(Instrument& dev, const ServerOptions& options)
      : dev_(dev), options_(options), own_pty_(options.fd < 0), t0_(mono_us()),
        attachment_(dev.attachment()) {}

  int run() {
    if (dev_.attached(now()) && !come_up()) return 1;
    int rc = 0;
    for (;;) {
      const int64_t t = now();
      const bool here = dev_.attached(t);
      if (attached_ && (!here || dev_.attachment() != attachment_)) go_away();
      if (!attached_ && here && !come_up()) {
        rc = 1;
        break;
      }
      if (attached_) send_output(t);
      const Step step = wait_and_read();
      if (step == Step::stop) break;
      if (step == Step::failed) {
        rc = 1;
        break;
      }
    }
    if (attached_ && own_pty_) drop_pty();
    return rc;
  }

 private:
  enum class Step { go_on, stop, failed };

  int64_t now() const { return mono_us() - t0_; }

  // Our own pty goes, and the link to it with it.
  void drop_pty() {
    if (!options_.link.empty() && is_symlink(options_.link)) ::unlink(options_.link.c_str());
    pty_.close_all();
    fd_ = -1;
  }

  bool come_up() {
    if (own_pty_) {
      if (!pty_.open_new()) return false;
      fd_ = pty_.master;
      if (!options_.link.empty() && !relink(options_.link, pty_.path)) return false;
      std::printf("%s\n", pty_.path.c_str());
      std::fflush(stdout);
      if (options_.trace) say("mrxsim: port %s\n", pty_.path);
    } else {
      fd_ = options_.fd;
      if (went_away_ && options_.events_fd >= 0) write_event(options_.events_fd, "plug\n");
      if (options_.trace) say("mrxsim: serving on descriptor %s\n", std::to_string(fd_));
    }
    attached_ = true;
    attachment_ = dev_.attachment();
    return true;
  }

  void go_away() {
    pending_.clear();
    if (own_pty_) {
      drop_pty();
    } else if (options_.events_fd >= 0) {
      write_event(options_.events_fd, "unplug\n");
    }
    if (options_.trace) say("mrxsim: %s\n", "port gone (restart or unplug)");
    attached_ = false;
    went_away_ = true;
  }

  // The model's output that is due, as far as the port takes it now.
  void send_output(int64_t t) {
    size_t n;
    while ((n = dev_.take_output(buf_.data(), buf_.size(), t)) > 0)
      pending_.append(reinterpret_cast<const char*>(buf_.data()), n);
    // Nobody reading a port that never stops sending: like a UART's
    // overrun, the oldest bytes are lost rather than kept without bound.
    if (pending_.size() > kMaxPending) pending_.erase(0, pending_.size() - kMaxPending);
    while (!pending_.empty()) {
      ssize_t w = ::write(fd_, pending_.data(), pending_.size());
      if (w > 0) {
        pending_.erase(0, static_cast<size_t>(w));
      } else {
        if (w < 0 && errno == EINTR) continue;
        break;  // full (EAGAIN) or nobody reading: keep it for later
      }
    }
  }

  // Sleeps until the model's next event (to the microsecond, for the
  // wire-time emulation), input, or a signal; hands input to the model.
  Step wait_and_read() {
    int64_t wait_us = -1;
    if (auto next = dev_.next_event_us()) wait_us = std::max<int64_t>(0, *next - now());
    if (!pending_.empty() || hung_) wait_us = wait_us < 0 ? 20'000 : std::min<int64_t>(wait_us, 20'000);
    timespec ts{};
    timespec* tsp = nullptr;
    if (wait_us >= 0) {
      ts.tv_sec = static_cast<time_t>(wait_us / 1'000'000);
      ts.tv_nsec = static_cast<long>((wait_us % 1'000'000) * 1000);
      tsp = &ts;
    }
    pollfd p[2] = {{stop_pipe[0], POLLIN, 0}, {-1, 0, 0}};
    nfds_t np = 1;
    if (fd_ >= 0 && !hung_) {
      // A stalled device leaves its input unread: the tool's writes block.
      p[1] = {fd_,
              static_cast<short>((dev_.reading() ? POLLIN : 0) | (pending_.empty() ? 0 : POLLOUT)),
              0};
      np = 2;
    }
    hung_ = false;
    int pr = ppoll(p, np, tsp, nullptr);
    if (pr < 0) {
      if (errno == EINTR) return Step::go_on;
      std::perror("mrxsim: poll");
      return Step::failed;
    }
    if (p[0].revents & POLLIN) return Step::stop;  // SIGTERM, SIGINT, SIGHUP
    if (np == 2 && (p[1].revents & POLLIN)) {
      ssize_t r = ::read(fd_, buf_.data(), buf_.size());
      if (r > 0) {
        // Input while the device is away is lost, as it would be.
        dev_.receive(buf_.data(), static_cast<size_t>(r), now());
      } else if (r < 0 && errno == EIO) {
        hung_ = true;
      }
    } else if (np == 2 && (p[1].revents & (POLLHUP | POLLERR))) {
      hung_ = true;
    }
    if (np == 2 && (p[1].revents & POLLNVAL)) {
      std::fprintf(stderr, "mrxsim: the served descriptor was closed\n");
      return Step::failed;
    }
    return Step::go_on;
  }

  Instrument& dev_;
  const ServerOptions& options_;
  const bool own_pty_;
  const int64_t t0_;
  Pty pty_;
  int fd_ = -1;  // what we serve on while attached
  bool attached_ = false;
  uint64_t attachment_;
  std::string pending_;  // reply bytes due but not yet taken by the port
  bool went_away_ = false;
  bool hung_ = false;  // fd mode: nobody has the pty's other side open
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(4096);
};

}  // namespace

int serve(Instrument& dev, const ServerOptions& options) {
  const bool own_pty = options.fd < 0;
  if (own_pty && !options.link.empty() && exists(options.link) && !is_symlink(options.link)) {
    std::fprintf(stderr, "mrxsim: %s exists and is not a symlink; choose another --link path\n",
                 options.link.c_str());
    return 2;
  }
  if (!catch_stop_signals()) return 1;
  if (options.trace) {
    dev.set_observer([](bool received, std::string_view line) {
      std::fprintf(stderr, "mrxsim: %s %.*s\n", received ? "<" : ">",
                   static_cast<int>(line.size()), line.data());
      std::fflush(stderr);
    });
  }
  if (!own_pty && !set_nonblock(options.fd)) {
    std::fprintf(stderr, "mrxsim: --fd %d is not an open descriptor\n", options.fd);
    close_stop_pipe();
    return 2;
  }
  const int rc = Server(dev, options).run();
  close_stop_pipe();
  return rc;
}

int exec_usb_helper(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::perror("mrxsim: readlink /proc/self/exe");
    return 1;
  }
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  // Beside mrxsim in the build folder; where the helper is installed
  // (MRX_USB_HELPER_DIR, relative to mrxsim's folder) after cmake --install.
  std::string script = dir + "/mrxsim-usb.py";
  const std::string installed = dir + "/" MRX_USB_HELPER_DIR "/mrxsim-usb.py";
  if (access(script.c_str(), R_OK) != 0 && access(installed.c_str(), R_OK) == 0) script = installed;
  if (access(script.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "mrxsim: --usb needs %s next to mrxsim, or %s (%s)\n",
                 (dir + "/mrxsim-usb.py").c_str(), installed.c_str(), std::strerror(errno));
    return 1;
  }
  // The helper runs this very program on its side of the relay.
  if (setenv("MRXSIM_PROGRAM", self, 1) != 0) {
    std::perror("mrxsim: setenv");
    return 1;
  }
  std::vector<char*> args;
  static char python[] = "/usr/bin/python3";
  args.push_back(python);
  args.push_back(const_cast<char*>(script.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(python, args.data());
  std::fprintf(stderr, "mrxsim: cannot run %s: %s\n", python, std::strerror(errno));
  return 1;
}

}  // namespace mrx
