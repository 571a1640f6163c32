// mrxsim as a child process for tests: its stdout (the pty paths it prints)
// on a pipe, its stderr in a file, killed when the fixture goes away.
//
//   MrxsimProcess sim({"--link", dir.file("port")}, dir.path());
//   ASSERT_TRUE(sim.wait_for_link(dir.file("port")));
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mrx::testing {

// The mrxsim program: $MRX_BIN_DIR/mrxsim, else the build's bin folder.
std::string mrxsim_path();

class MrxsimProcess {
 public:
  // Starts mrxsim with args; stderr goes to err_dir/mrxsim.err (nowhere when
  // err_dir is empty). Descriptors in keep_fds are passed on to it.
  MrxsimProcess(const std::vector<std::string>& args, const std::string& err_dir,
                const std::vector<int>& keep_fds = {});
  ~MrxsimProcess();
  MrxsimProcess(const MrxsimProcess&) = delete;
  MrxsimProcess& operator=(const MrxsimProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next line of its stdout, or none after timeout_ms.
  std::optional<std::string> line(int timeout_ms = 5000);
  // Waits until link is a symlink (the pty is up); false after timeout_ms.
  bool wait_for_link(const std::string& link, int timeout_ms = 10000) const;
  // Sends sig and returns the wait status, or -1 if it did not end in time.
  int stop(int sig, int timeout_ms = 5000);
  // Waits for the process to end by itself; the wait status as stop gives it.
  int wait_exit(int timeout_ms = 5000);
  // What it wrote on stderr so far.
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
  std::string err_path_;
};

}  // namespace mrx::testing
