// mrxcli update [--port NAME] FILE: the firmware update of the window, with
// the log on stdout, a progress bar on stderr (when it is a terminal) and
// the report in ./report.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define MRX_ISATTY(fd) _isatty(fd)
#define MRX_FILENO(f) _fileno(f)
#else
#include <unistd.h>
#define MRX_ISATTY(fd) isatty(fd)
#define MRX_FILENO(f) fileno(f)
#endif

#include "cli/commands.h"
#include "loadfile/image.h"
#include "loadfile/paths.h"
#include "loadfile/textfile.h"
#include "serial/clock.h"
#include "update/preconditions.h"
#include "serial/link.h"
#include "ports/platform_registry.h"
#include "ports/port_list.h"
#include "ports/scan.h"
#include "serial/serial_device.h"
#include "update/bindings.h"
#include "update/report.h"
#include "update/sequence.h"

namespace {

// Exit codes: 0 update successful, 1 update failed, 2 nothing was started
// (usage error, refused precondition, unreadable loadfile).
constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;

// Where the selection comes from: the platform scan, or the port the user
// named, which every rescan keeps selected so that the update never moves on
// to another instrument.
class Ports {
 public:
  explicit Ports(std::string fixed) : fixed_(std::move(fixed)) {}

  // The scan of the Scan Port button. Throws RegistryError.
  void scan() {
    if (!fixed_.empty()) {
      list_.clear();
      list_.add(fixed_);
      list_.select(0);
      selport_ = fixed_;
      return;
    }
    auto reg = mrx::make_platform_registry();
    bool update_enabled = false;
    mrx::scan_ports(*reg, list_, selport_, update_enabled);
  }

  mrx::PortSelector& selector() { return selector_; }
  const std::string& selport() const { return selport_; }

 private:
  std::string fixed_;
  mrx::PortList list_;
  std::string selport_ = "0";
  mrx::ListPortSelector selector_{list_, selport_};
};

class TerminalBindings : public mrx::UpdateBindings {
 public:
  TerminalBindings(const std::vector<std::string>& lines, Ports& ports, std::string reportpath)
      : lines_(lines),
        ports_(ports),
        reportpath_(std::move(reportpath)),
        bar_(MRX_ISATTY(MRX_FILENO(stderr)) != 0) {}

  void ShapeHide() override {}
  void RichEdit1Add(const std::string& line) override {
    clear_bar();
    log_.push_back(line);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  int RichEdit2Count() override { return static_cast<int>(lines_.size()); }
  std::string RichEdit2String(int index) override {
    if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return {};
    return lines_[static_cast<size_t>(index)];
  }
  void ProgressBar1Max(int max) override {
    records_ = max > 2 ? max - 2 : 0;
    start_ = std::chrono::steady_clock::now();
  }
  void ProgressBar1Pos(int pos) override {
    if (pos == 0) {
      clear_bar();
      return;
    }
    draw_bar(pos);
  }
  void ButtonEnable() override {}
  void ScanPorts() override {
    try {
      ports_.scan();
    } catch (const std::exception& e) {
      // As in the window: the scan ends, the selection stays as it was.
      clear_bar();
      std::fprintf(stderr, "mrxcli update: port scan: %s\n", e.what());
    }
  }
  void SaveToFile() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(reportpath_, ec) && fs::create_directory(reportpath_, ec))
      std::fprintf(stderr, "mrxcli update: created the report folder %s\n", reportpath_.c_str());
    const size_t before = log_.size();
    mrx::save_report(log_, reportpath_, mrx::utc_now());
    for (size_t i = before; i < log_.size(); ++i) std::printf("%s\n", log_[i].c_str());
    std::fflush(stdout);
  }
  void ShapeSuccess() override {}
  void ShapeFail() override {}

 private:
  void draw_bar(int sent) {
    if (!bar_ || records_ <= 0) return;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = secs > 0 ? sent / secs : 0;
    const int width = 30;
    const int filled = static_cast<int>(static_cast<long long>(sent) * width / records_);
    std::string bar(static_cast<size_t>(filled > width ? width : filled), '#');
    bar.resize(width, '.');
    char left[32] = "--:--";
    if (rate > 0) {
      const long rest = static_cast<long>((records_ - sent) / rate);
      std::snprintf(left, sizeof left, "%ld:%02ld", rest / 60, rest % 60);
    }
    std::fprintf(stderr, "\r[%s] %d of %d records  %.0f rec/s  %s left\x1b[K", bar.c_str(), sent,
                 records_, rate, left);
    std::fflush(stderr);
    shown_ = true;
  }
  void clear_bar() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    shown_ = false;
  }

  const std::vector<std::string>& lines_;
  Ports& ports_;
  std::string reportpath_;
  std::vector<std::string> log_;
  bool bar_;
  bool shown_ = false;
  int records_ = 0;
  std::chrono::steady_clock::time_point start_;
};

int run(const std::string& port, const std::string& path) {
  if (!mrx::cli::access_code_usable("update")) return kExitNotStarted;
  Ports ports(port);
  try {
    ports.scan();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxcli update: port scan: %s\n", e.what());
    return kExitNotStarted;
  }

  // The preconditions of the Update button. An empty selection (serial
  // ports present, none of them the instrument's) counts as no port here:
  // there is nothing to update on.
  const std::string selport = ports.selport().empty() ? "0" : ports.selport();
  std::optional<mrx::Advice> refusal;
  try {
    auto reg = mrx::make_platform_registry();
    refusal = mrx::update_refusal(*reg, selport);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxcli update: latency timer lookup: %s\n", e.what());
    return kExitNotStarted;
  }
  if (refusal) {
    std::fprintf(stderr, "%s\n%s\n", refusal->title.c_str(), refusal->text.c_str());
    if (selport == "0")
      std::fprintf(stderr, "mrxcli update: the scan found no instrument port; plug in the MRX5 "
                           "or name its port with --port\n");
    return kExitNotStarted;
  }

  // The loadfile, read-only.
  std::string text, error;
  if (!mrx::read_text_file(path, text, error)) {
    std::printf("no loadfile ..\n");
    mrx::cli::print_unreadable_loadfile("update", path, error);
    return kExitNotStarted;
  }
  const std::vector<std::string> lines = mrx::split_lines(text);

  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  const std::string reportpath = cwd + mrx::kPathSeparator + "report";

  TerminalBindings ui(lines, ports, reportpath);
  mrx::Link link(mrx::platform_serial_backend(), mrx::real_clock());
  return mrx::run_update(ui, link, ports.selector(), path) ? 0 : kExitFailed;
}

const bool registered = mrx::cli::register_command("update", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "update",
      "Update the instrument's firmware from an S-record loadfile, as the Update\n"
      "button of the window does: checks the loadfile's CRC, restarts the\n"
      "instrument into its bootloader, erases and programs the application flash,\n"
      "compares the bootloader's CRC and boots the new application.\n"
      "The log goes to stdout; a progress bar goes to stderr when it is a terminal.\n"
      "After a successful update the log is saved as\n"
      "./report/fwupdate_YYYY_MM_DD_hh_mm_ss.txt (UTC; ./report is created if missing).\n"
      "Without --port the port is the first one the port scan lists.\n"
      "Exit status: 0 update successful, 1 update failed, 2 nothing started\n"
      "(usage error, no port, latency timer too high, unreadable loadfile,\n"
      "an access code that cannot be sent).");
  auto port = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  cmd->add_option("--port", *port,
                  "Serial port to use (COM5, ttyUSB0 or a path such as /tmp/mrx5); kept "
                  "selected across the instrument's restarts");
  cmd->add_option("FILE", *path, "S-record loadfile (.srec)")->required();
  cmd->callback([port, path] { mrx::cli::exit_with(run(*port, *path)); });
});

}  // namespace
