// mrxcli ports [--registry FILE] [--verbose] [--dump]: the port scan of the
// update window, on the platform's registry view or on a registry text file.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "ports/platform_registry.h"
#include "ports/registry_memory.h"
#include "ports/scan.h"

namespace {

struct PortsOptions {
  std::string registry;
  bool verbose = false;
  bool dump = false;
};

int run_ports(const PortsOptions& opt) {
  std::unique_ptr<mrx::RegistryView> reg;
  try {
    if (opt.registry.empty()) {
      reg = mrx::make_platform_registry();
    } else {
      reg = std::make_unique<mrx::MemoryRegistry>(mrx::MemoryRegistry::load(opt.registry));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxcli ports: %s\n", e.what());
    return 2;
  }

  if (opt.dump) {
    try {
      const std::string text =
          mrx::write_registry_fixture(*reg, {mrx::kSerialCommKey, mrx::kUsbEnumKey, mrx::kFtdiBusKey});
      std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "mrxcli ports: registry error: %s\n", e.what());
      return 2;
    }
    return 0;
  }

  mrx::PortList list;
  std::string selport = "0";
  bool update_enabled = false;
  mrx::ScanNote note;
  if (opt.verbose) note = [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); };
  try {
    mrx::scan_ports(*reg, list, selport, update_enabled, note);
  } catch (const mrx::RegistryError& e) {
    std::fprintf(stderr, "mrxcli ports: registry error: %s\n", e.what());
    return 2;
  }
  for (const auto& port : list.items()) std::printf("%s\n", port.c_str());
  std::printf("selport: %s\n", selport.c_str());
  return 0;
}

const bool registered = mrx::cli::register_command("ports", [](CLI::App& app) {
  auto opt = std::make_shared<PortsOptions>();
  auto* cmd = app.add_subcommand(
      "ports",
      "Scan for the instrument's serial ports as the Scan Port button does.\n"
      "Prints the port list, one port a line in list order, then \"selport: <port>\"\n"
      "(\"0\" when the system has no serial port). A port is listed for an FTDI\n"
      "converter 0403:6015 and for a USB device key of the instrument.\n"
      "Exit status: 0 done, 2 registry error or usage error.");
  cmd->add_option("--registry", opt->registry,
                  "scan this registry text file instead of the system's devices")
      ->check(CLI::ExistingFile);
  cmd->add_flag("--verbose", opt->verbose,
                "tell on stderr, for each candidate port, why it was or was not taken");
  cmd->add_flag("--dump", opt->dump,
                "print the registry keys the scan reads, in the --registry text format");
  cmd->callback([opt] { mrx::cli::exit_with(run_ports(*opt)); });
});

}  // namespace
