// Port claims with real lock files, ptys and processes: never blocked by a
// lock file that cannot be made or used, refused only while a live process
// holds the device, keyed by the device and not by the name typed.
#include "serial/port_claim_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/link.h"
#include "serial/serial_device.h"
#include "tests/support/temp_dir.h"

namespace mrx {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The three folders a claim may use, each a private one (or none).
class Folders {
 public:
  Folders() {
    setenv("MRX5_LOCK_DIR", shared.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  }
  ~Folders() {
    unsetenv("MRX5_LOCK_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
  }
  static std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    return out;
  }
  testing::TempDir shared{"mrx-locks"};
  testing::TempDir runtime{"mrx-run"};
  testing::TempDir cache{"mrx-cache"};
};

// A port that is not there: claims need no device.
std::string absent_port(const Folders& f) { return f.shared.file("no-such-port"); }
std::string lock_path(const std::string& dir, const std::string& port) {
  std::string name;
  for (char c : "port" + port) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
  return dir + "/mrx5-" + name + ".lock";
}

// A child process that runs `body`, then waits until it is killed; the
// parent goes on once the body has run.
class Child {
 public:
  template <class F>
  explicit Child(F body) {
    int p[2];
    if (pipe(p) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      body();
      (void)!write(p[1], "x", 1);
      for (;;) pause();
    }
    close(p[1]);
    char c;
    (void)!read(p[0], &c, 1);
    close(p[0]);
  }
  ~Child() { stop(SIGKILL); }
  // The wait status once it has ended of sig.
  int stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ptsname(master);
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string slave;
};

TEST(PortClaim, HeldOnlyWhileItLivesAndItsLockFileGoesWithIt) {
  Folders f;
  const std::string port = absent_port(f);
  const mode_t old = umask(077);
  std::string why;
  auto a = claim_posix_port(port, {}, why);
  umask(old);
  ASSERT_TRUE(a) << why;
  const std::string lock = lock_path(f.shared.path(), port);
  struct stat st {};
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "readable by every user whatever the umask";
  std::ifstream in(lock);
  long pid = 0;
  in >> pid;
  EXPECT_EQ(pid, getpid());

  // Another claim in this program, and one in another process.
  EXPECT_FALSE(claim_posix_port(port, {}, why));
  EXPECT_EQ(why, port + " is in use by another update in this program");
  a.reset();
  EXPECT_TRUE(Folders::files(f.shared.path()).empty()) << "the lock file is removed";

  Child other([&] {
    std::string w;
    static auto held = claim_posix_port(port, {}, w);
  });
  EXPECT_FALSE(claim_posix_port(port, {}, why));
  EXPECT_THAT(why, HasSubstr(" is in use by "));
  EXPECT_THAT(why, HasSubstr("(process " + std::to_string(other.pid()) + ")"));
  // Killed as it cannot be caught: its file stays, its lock does not.
  other.stop(SIGKILL);
  EXPECT_EQ(Folders::files(f.shared.path()).size(), 1u);
  auto b = claim_posix_port(port, {}, why);
  EXPECT_TRUE(b) << "a lock whose process is gone is taken over: " << why;
  b.reset();
  EXPECT_TRUE(Folders::files(f.shared.path()).empty());
}

TEST(PortClaim, ASignalThatEndsTheProgramRemovesItsLockFiles) {
  Folders f;
  const std::string port = absent_port(f);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Child other([&] {
      signal(sig, SIG_DFL);
      std::string w;
      static auto held = claim_posix_port(port, {}, w);
    });
    EXPECT_EQ(Folders::files(f.shared.path()).size(), 1u);
    const int status = other.stop(sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "still ends of the signal";
    EXPECT_TRUE(Folders::files(f.shared.path()).empty()) << sig;
  }
}

TEST(PortClaim, LockFilesThatCannotBeUsedNeverBlockThePort) {
  Folders f;
  // A port of its own for each case: a message is said once per program.
  std::string port;
  std::string lock;
  const std::string target = f.cache.file("precious");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a symbolic link", [&] {
         std::ofstream(target) << "keep me";
         ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
       }},
      {"a dangling symbolic link", [&] { ASSERT_EQ(symlink("/nonexistent/x", lock.c_str()), 0); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); }},
      {"a folder", [&] { ASSERT_EQ(mkdir(lock.c_str(), 0755), 0); }},
      {"a hard link", [&] {
         std::ofstream(target) << "keep me";
         ASSERT_EQ(link(target.c_str(), lock.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port = absent_port(f) + "-" + std::to_string(&c - cases);
    lock = lock_path(f.shared.path(), port);
    fs::remove(target);
    c.plant();
    struct stat planted {};
    ASSERT_EQ(lstat(lock.c_str(), &planted), 0);
    ::testing::internal::CaptureStderr();
    std::string why;
    auto a = claim_posix_port(port, {}, why);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a) << why;
    EXPECT_THAT(said, HasSubstr(lock)) << "the message names the lock file";
    // The claim went on in the user's own folder, and still keeps others out.
    EXPECT_EQ(Folders::files(f.runtime.path()).size(), 1u);
    EXPECT_FALSE(claim_posix_port(port, {}, why));
    a.reset();
    // What was planted is left as it was.
    struct stat after {};
    ASSERT_EQ(lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    if (fs::exists(target)) {
      std::ifstream in(target);
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "keep me");
    }
    fs::remove_all(lock);
  }
}

TEST(PortClaim, FoldersThatCannotBeWrittenFallBackAndNoneStillClaims) {
  Folders f;
  const std::string port = absent_port(f);
  // The shared folder is not there (or not writable): the runtime folder serves.
  setenv("MRX5_LOCK_DIR", f.shared.file("missing").c_str(), 1);
  std::string why;
  ::testing::internal::CaptureStderr();
  auto a = claim_posix_port(port, {}, why);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a fallback that works is not news";
  ASSERT_TRUE(a) << why;
  EXPECT_EQ(Folders::files(f.runtime.path()).size(), 1u);
  a.reset();

  // Then the cache folder.
  unsetenv("XDG_RUNTIME_DIR");
  a = claim_posix_port(port, {}, why);
  ASSERT_TRUE(a) << why;
  EXPECT_EQ(Folders::files(f.cache.file("mrx5")).size(), 1u);
  a.reset();

  // None at all: the claim holds without a file, said once.
  setenv("XDG_CACHE_HOME", f.shared.file("missing/cache").c_str(), 1);
  setenv("HOME", "/nonexistent", 1);
  ::testing::internal::CaptureStderr();
  a = claim_posix_port(port, {}, why);
  auto again = claim_posix_port(port + "2", {}, why);
  auto third = claim_posix_port(port + "2", {}, why);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a) << why;
  ASSERT_TRUE(again);
  EXPECT_FALSE(third) << "still one claim per device in this program";
  EXPECT_THAT(said, HasSubstr("no lock file can be made for " + port + " ("));
  EXPECT_THAT(said, HasSubstr("the port is claimed by its own exclusive open alone"));
  EXPECT_EQ(said.find("for " + port + " ("), said.rfind("for " + port + " (")) << said;
}

TEST(PortClaim, KeyedByTheDeviceNotByTheNameTyped) {
  Folders f;
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const std::string link = f.cache.file("by-id-link");
  ASSERT_EQ(symlink(pty.slave.c_str(), link.c_str()), 0);
  // Another device node with the same number, elsewhere.
  struct stat st {};
  ASSERT_EQ(stat(pty.slave.c_str(), &st), 0);
  const std::string node = f.cache.file("node");
  const bool have_node = mknod(node.c_str(), S_IFCHR | 0600, st.st_rdev) == 0;

  std::string why;
  auto a = claim_posix_port(link, {}, why);
  ASSERT_TRUE(a) << why;
  EXPECT_FALSE(claim_posix_port(pty.slave, {}, why)) << "the link's target";
  if (have_node) {
    EXPECT_FALSE(claim_posix_port(node, {}, why)) << "the same device number";
  }
  a.reset();

  // By USB location: whatever name the instrument comes back under.
  auto b = claim_posix_port(f.shared.file("ttyACM0"), "pci-0000:00:14.0-usb-0:2:1.0", why);
  ASSERT_TRUE(b) << why;
  EXPECT_FALSE(claim_posix_port(f.shared.file("ttyACM1"), "pci-0000:00:14.0-usb-0:2:1.0", why));
  EXPECT_TRUE(claim_posix_port(f.shared.file("ttyACM1"), "pci-0000:00:14.0-usb-0:3:1.0", why));
}

TEST(PortClaim, TheLinkFollowsTheInstrumentAcrossNamesWhileItHolds) {
  Folders f;
  Pty first;
  Pty second;
  ASSERT_GE(first.master, 0);
  ASSERT_GE(second.master, 0);
  auto& backend = platform_serial_backend();
  class NoClock : public Clock {
   public:
    void sleep_ms(int) override {}
    int64_t now_ms() override { return 0; }
  } clock;
  Link link(backend, clock);
  Link other(backend, clock);
  const std::string location = "pci-0000:00:14.0-usb-0:2:1.0";
  link.hold_claims(true);
  ASSERT_EQ(link.OpenCom(first.slave, location), 1) << link.open_error();
  link.CloseCom();
  // The instrument comes back as another node at the same place.
  ASSERT_EQ(link.OpenCom(second.slave, location), 1) << link.open_error();
  link.CloseCom();
  EXPECT_EQ(other.OpenCom(second.slave), 0) << "the new node is covered too";
  EXPECT_THAT(other.open_error(), HasSubstr("is in use by another update in this program"));
  EXPECT_EQ(other.OpenCom(first.slave), 0);
  link.hold_claims(false);
  EXPECT_EQ(other.OpenCom(second.slave), 1) << other.open_error();
  other.CloseCom();

  // Without a location as well: a new name while the update holds its port
  // is taken on by its claim, but never a device another update holds.
  Pty third;
  ASSERT_GE(third.master, 0);
  link.hold_claims(true);
  other.hold_claims(true);
  ASSERT_EQ(link.OpenCom(first.slave), 1) << link.open_error();
  ASSERT_EQ(other.OpenCom(third.slave), 1) << other.open_error();
  link.CloseCom();
  other.CloseCom();
  EXPECT_EQ(link.OpenCom(second.slave), 1) << link.open_error();
  link.CloseCom();
  EXPECT_EQ(link.OpenCom(third.slave), 0) << "the other update's port";
  EXPECT_THAT(link.open_error(), HasSubstr("is in use by another update in this program"));
  EXPECT_EQ(other.OpenCom(second.slave), 0) << "now covered by the first update's claim";
  link.hold_claims(false);
  other.hold_claims(false);
}

TEST(PortClaim, StaleExclusiveFlagIsClearedAndAnotherProgramsIsNot) {
  Folders f;
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto& backend = platform_serial_backend();
  if (geteuid() != 0) GTEST_SKIP() << "only root can open a port that has the flag";

  // An mrxcli killed with the port open: its lock files and the flag stay.
  {
    Child killed([&] {
      std::string w;
      static auto claim = claim_posix_port(pty.slave, {}, w);
      static auto dev = platform_serial_backend().open_device(pty.slave, w);
    });
    killed.stop(SIGKILL);
  }
  int excl = 0;
  {
    const int look = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(look, 0);
    ASSERT_EQ(ioctl(look, TIOCGEXCL, &excl), 0);
    close(look);
    ASSERT_EQ(excl, 1) << "the killed process left no flag: the test shows nothing";
  }
  std::string why;
  EXPECT_FALSE(backend.open_device(pty.slave, why)) << "without the claim it cannot tell";
  auto claim = claim_posix_port(pty.slave, {}, why);
  ASSERT_TRUE(claim) << why;
  auto dev = backend.open_device(pty.slave, why);
  EXPECT_TRUE(dev) << why;
  dev.reset();
  claim.reset();
  EXPECT_TRUE(Folders::files(f.shared.path()).empty());
  const int probe = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  ASSERT_EQ(ioctl(probe, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0) << "closed as it should be: the flag is gone";
  close(probe);

  // Another program holds it exclusively, without flock: refused, named, its flag kept.
  int theirs = -1;
  Child other([&] {
    theirs = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ioctl(theirs, TIOCEXCL);
  });
  EXPECT_FALSE(backend.open_device(pty.slave, why));
  EXPECT_THAT(why, HasSubstr("is held exclusively by"));
  EXPECT_THAT(why, HasSubstr("(process " + std::to_string(other.pid()) + ")"));
  const int look = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(look, 0);
  ASSERT_EQ(ioctl(look, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1) << "their exclusive flag was cleared";
  ioctl(look, TIOCNXCL);
  close(look);
  other.stop(SIGKILL);
}

TEST(PortClaim, OpenSaysWhyItFailed) {
  Folders f;
  auto& backend = platform_serial_backend();
  const std::string fifo = f.cache.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string port;
    std::string says;
  };
  const Case cases[] = {
      {f.cache.file("absent"), " is not there ("},
      {"/dev/zero", "/dev/zero is not a serial port (a device that is not a terminal)"},
      {"/dev/null", "/dev/null is not a serial port (a device that is not a terminal)"},
      {fifo, fifo + " is not a serial port (a FIFO)"},
      {f.cache.path(), "cannot open " + f.cache.path()},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(backend.open_device(c.port, why)) << c.port;
    EXPECT_THAT(why, HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace mrx
