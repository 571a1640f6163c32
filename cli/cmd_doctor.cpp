// mrxcli doctor [--port NAME]: what stands between this PC and an update,
// each problem with the command that fixes it.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "update/doctor.h"

namespace {

int run_doctor(const std::string& port) {
  std::vector<mrx::DoctorFinding> findings;
  try {
    findings = mrx::diagnose(mrx::gather_doctor_facts(port));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxcli doctor: %s\n", e.what());
    return 2;
  }
  int problems = 0;
  for (const auto& x : findings) {
    switch (x.kind) {
      case mrx::DoctorFinding::Ok:
        std::printf("ok: %s\n", x.text.c_str());
        break;
      case mrx::DoctorFinding::Note:
        std::printf("note: %s\n", x.text.c_str());
        break;
      case mrx::DoctorFinding::Problem:
        ++problems;
        std::printf("problem: %s\n", x.text.c_str());
        if (!x.fix.empty()) std::printf("  fix: %s\n", x.fix.c_str());
        break;
    }
  }
  if (problems == 0) {
    std::printf("nothing stands between this PC and an update\n");
    return 0;
  }
  std::printf("%d problem%s between this PC and an update\n", problems,
              problems == 1 ? " stands" : "s stand");
  return 1;
}

const bool registered = mrx::cli::register_command("doctor", [](CLI::App& app) {
  auto port = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "doctor",
      "Tell what stands between this PC and a firmware update, each problem with the\n"
      "command that fixes it: no instrument port (and the USB devices that come\n"
      "close), a port this user cannot open (group, uaccess, the udev rules),\n"
      "ModemManager probing the port, brltty taking an FTDI converter, a latency\n"
      "timer above 1 ms, the port held by another process (\"cannot tell\" where the\n"
      "processes cannot be seen), and the claim and open an update makes, tried (a\n"
      "port in use, held exclusively, or no serial port at all). Lines start with \"ok:\",\n"
      "\"problem:\" (then \"  fix:\") or \"note:\".\n"
      "Exit status: 0 nothing in the way, 1 a problem found, 2 usage error.");
  cmd->add_option("--port", *port, std::string(mrx::cli::kPortHelp) +
                                       " (default: the first port the scan lists)");
  cmd->callback([port] { mrx::cli::exit_with(run_doctor(*port)); });
});

}  // namespace
