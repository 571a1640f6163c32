// mrxcli ports [--registry FILE] [--verbose] [--dump] [--json]: the port scan of the
// update window, on the platform's registry view or on a registry text file.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/json_out.h"
#include "cli/port_choice.h"
#include "ports/platform_registry.h"
#include "ports/registry_memory.h"
#include "ports/scan.h"

namespace {

struct PortsOptions {
  std::string registry;
  bool verbose = false;
  bool dump = false;
  bool json = false;
};

// Tells why the scan could not run; exit status 2.
int failed(const PortsOptions& opt, const std::string& why) {
  std::fprintf(stderr, "mrxcli ports: %s\n", why.c_str());
  if (opt.json) {
    nlohmann::json out;
    out["command"] = "ports";
    out["error"] = mrx::display_utf8(why);
    out["exit_status"] = 2;
    mrx::cli::print_json(out);
  }
  return 2;
}

int run_ports(const PortsOptions& opt) {
  std::unique_ptr<mrx::RegistryView> reg;
  try {
    if (opt.registry.empty()) {
      reg = mrx::make_platform_registry();
    } else {
      reg = std::make_unique<mrx::MemoryRegistry>(mrx::MemoryRegistry::load(opt.registry));
    }
  } catch (const std::exception& e) {
    return failed(opt, e.what());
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
    return failed(opt, std::string("registry error: ") + e.what());
  }
  if (opt.json) {
    nlohmann::json out;
    out["command"] = "ports";
    out["ports"] = nlohmann::json::array();
    for (const auto& port : list.items()) out["ports"].push_back(mrx::display_utf8(port));
    // Where each port sits, each port once; null where it is not known.
    out["instruments"] = nlohmann::json::array();
    for (const auto& p : mrx::cli::listed_ports(list)) {
      nlohmann::json one;
      one["port"] = mrx::display_utf8(p.name);
      one["location"] = p.identity.location.empty() ? nlohmann::json(nullptr)
                                                    : nlohmann::json(mrx::display_utf8(p.identity.location));
      one["serial"] = p.identity.serial.empty() ? nlohmann::json(nullptr)
                                                : nlohmann::json(mrx::display_utf8(p.identity.serial));
      out["instruments"].push_back(one);
    }
    out["selport"] = mrx::display_utf8(selport);
    out["exit_status"] = 0;
    mrx::cli::print_json(out);
    return 0;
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
      "With --json stdout holds one JSON object instead: ports (the list),\n"
      "instruments (each port once with its USB location and serial number, null\n"
      "where unknown), selport and exit_status. --verbose also tells where each\n"
      "taken port sits.\n"
      "Exit status: 0 done, 2 registry error or usage error.");
  cmd->add_option("--registry", opt->registry,
                  "scan this registry text file instead of the system's devices")
      ->check(CLI::ExistingFile);
  cmd->add_flag("--verbose", opt->verbose,
                "tell on stderr, for each candidate port, why it was or was not taken");
  cmd->add_flag("--dump", opt->dump,
                "print the registry keys the scan reads, in the --registry text format");
  cmd->add_flag("--json", opt->json, "print one JSON object on stdout at the end");
  cmd->callback([opt] { mrx::cli::exit_with(run_ports(*opt)); });
});

}  // namespace
