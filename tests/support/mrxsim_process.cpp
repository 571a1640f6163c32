#include "tests/support/mrxsim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace mrx::testing {

namespace {

using Steady = std::chrono::steady_clock;

int ms_since(Steady::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t).count());
}

}  // namespace

std::string mrxsim_path() {
  const char* dir = std::getenv("MRX_BIN_DIR");
  return std::string(dir && *dir ? dir : MRX_BIN_DIR) + "/mrxsim";
}

MrxsimProcess::MrxsimProcess(const std::vector<std::string>& args, const std::string& err_dir,
                             const std::vector<int>& keep_fds) {
  err_path_ = err_dir.empty() ? std::string() : err_dir + "/mrxsim.err";
  const std::string bin = mrxsim_path();
  std::vector<std::string> argv_text{bin};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err_file = err_path_.empty() ? std::string("/dev/null") : err_path_;

  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e >= 0) dup2(e, 2);
    for (int fd : keep_fds) fcntl(fd, F_SETFD, 0);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    return;
  }
  out_ = out[0];
}

MrxsimProcess::~MrxsimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::optional<std::string> MrxsimProcess::line(int timeout_ms) {
  const auto t0 = Steady::now();
  for (;;) {
    if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
      std::string l = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return l;
    }
    const int left = timeout_ms - ms_since(t0);
    if (left <= 0 || out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char c[256];
    const ssize_t n = ::read(out_, c, sizeof c);
    if (n <= 0) return std::nullopt;
    buf_.append(c, static_cast<size_t>(n));
  }
}

bool MrxsimProcess::wait_for_link(const std::string& link, int timeout_ms) const {
  const auto t0 = Steady::now();
  std::error_code ec;
  while (!std::filesystem::is_symlink(link, ec)) {
    if (ms_since(t0) >= timeout_ms || pid_ <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int MrxsimProcess::stop(int sig, int timeout_ms) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  return wait_exit(timeout_ms);
}

int MrxsimProcess::wait_exit(int timeout_ms) {
  const auto t0 = Steady::now();
  while (pid_ > 0 && ms_since(t0) < timeout_ms) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string MrxsimProcess::err() const {
  return err_path_.empty() ? std::string() : read_file(err_path_);
}

}  // namespace mrx::testing
