#include "update/preconditions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "files/paths.h"
#include "files/safe_file.h"
#include "files/text_bytes.h"

namespace mrx {
namespace {

// Single-quotes a path for a shell command line unless it is plainly safe.
std::string shell_word(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-' || c == ':' || c == '+';
    if (!ok) plain = false;
  }
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

const char* kLatencyTitle = "Bad USB Serial Port 'latency timer' value";

}  // namespace

Advice no_port_advice() {
  return {"No USB Serial Port selected",
          "No USB Serial Port selected.\nPlug in MRX5 and press 'Scan' button"};
}

Advice latency_advice_windows(const std::string& port) {
  return {kLatencyTitle,
          "Set " + port +
              " 'latency timer' value to 1ms.\nDo this from Windows Device Manager utility.\nOpen "
              "Device Manager (run 'devmgmt') and locate 'Ports (COM & LPT).\nFind " +
              port + " and edit 'latency timer' value."};
}

std::string latency_timer_file(const std::string& port) {
  // The usb-serial device is named after the tty: /dev/ttyUSB0 -> ttyUSB0.
  const size_t slash = port.find_last_of('/');
  const std::string tty = slash == std::string::npos ? port : port.substr(slash + 1);
  return "/sys/bus/usb-serial/devices/" + tty + "/latency_timer";
}

std::string latency_timer_command(const std::string& port) {
  return "echo 1 | sudo tee " + shell_word(latency_timer_file(port));
}

Advice latency_advice_linux(const std::string& port) {
  return {kLatencyTitle,
          "Set " + port + " 'latency timer' value to 1ms.\nIt is the file " +
              latency_timer_file(port) + ".\nRun: " + latency_timer_command(port) +
              "\nThe setting lasts until the converter is plugged in again."};
}

Advice latency_advice(const std::string& port) {
#ifdef _WIN32
  return latency_advice_windows(port);
#else
  return latency_advice_linux(port);
#endif
}

std::vector<std::string> port_lookup_names(const std::string& port) {
  std::vector<std::string> names{port};
#ifndef _WIN32
  namespace fs = std::filesystem;
  auto add = [&](const std::string& n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  if (port.empty()) return names;
  fs::path path = port.find('/') == std::string::npos ? "/dev/" + port : port;
  add(path.string());
  // Follow links such as /dev/serial/by-id/... by hand, a few hops at most.
  std::error_code ec;
  for (int hop = 0; hop < 8 && fs::is_symlink(path, ec); ++hop) {
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    add(path.string());
  }
#endif
  return names;
}

std::optional<Advice> update_refusal(RegistryView& reg, const std::string& selport) {
  // An empty selection (serial ports, none of them the instrument's) is no port either.
  if (selport == "0" || selport.empty()) return no_port_advice();
  for (const std::string& name : port_lookup_names(selport)) {
    if (latency_too_high(ftdi_info(reg, name))) return latency_advice(name);
  }
  return std::nullopt;
}

std::optional<Folders> current_folders(std::string& error) {
  const std::optional<std::string> dir = current_folder(error);
  if (!dir) return std::nullopt;
  return Folders{*dir + kPathSeparator + "report", *dir + kPathSeparator + "loadfile"};
}

namespace {

// Why the report folder cannot take a report, after creating it if missing.
std::optional<std::string> report_folder_problem(const std::string& reportpath, bool& created) {
  std::string why;
  switch (path_type(reportpath, &why)) {
    case PathType::none:
      if (!make_folder(reportpath, why)) return "cannot be created: " + why;
      created = true;
      break;
    case PathType::folder:
      break;
    case PathType::unknown:
      return "cannot be reached: " + why;
    default:
      return "is not a folder";
  }
  // A file is made and removed again: the only test that a folder takes one.
  // Its name is new, so that nothing the user keeps there is in the way.
  char name[40];
  std::snprintf(name, sizeof name, ".mrx-probe-%016llx.tmp",
                static_cast<unsigned long long>(file_backend::random_word()));
  const std::string probe = reportpath + kPathSeparator + name;
  if (auto error = reserve_file(probe)) return "cannot take a file: " + error->reason;
  remove_file(probe);
  return std::nullopt;
}

}  // namespace

UpdateStart prepare_update(const std::string& loadfile, const std::string& reportpath) {
  UpdateStart start;
  const bool is_file = is_file_path(loadfile);
  if (!load_loadfile(loadfile, start.lines, start.loadfile_error)) {
    start.log.push_back("no loadfile ..");
    if (is_file)
      start.log.push_back("cannot read loadfile " + escaped_name(loadfile) + ": " +
                          start.loadfile_error);
    return start;
  }
  bool created = false;
  if (auto problem = report_folder_problem(reportpath, created)) {
    const std::string folder = escaped_name(reportpath);
    start.log.push_back("report folder " + folder + " " + *problem);
    start.refusal = Advice{
        "Report folder not usable",
        "The update was not started: the report folder " + folder + " " + *problem +
            ".\nThe report of every update is saved there: make the folder usable, or start "
            "from a folder where you may write."};
    start.lines = LoadfileText();
    return start;
  }
  if (created) start.log.push_back("report folder created: " + escaped_name(reportpath));
  start.ready = true;
  return start;
}

}  // namespace mrx
