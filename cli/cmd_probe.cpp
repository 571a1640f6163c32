// mrxcli probe --port NAME: looks for the instrument on one port as the update
// does (machine mode, then "balle").
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "ports/port_list.h"
#include "serial/serial_device.h"

namespace {

int run_probe(const std::string& port) {
  if (!mrx::cli::access_code_usable("probe")) return 2;
  mrx::PortList list;
  list.add(port);
  list.select(0);
  std::string selport = port;
  mrx::ListPortSelector selector(list, selport);

  mrx::Link link(mrx::platform_serial_backend(), mrx::real_clock());
  const int result = link.open_port(selector);
  const std::string why = link.open_error();
  link.CloseCom();
  std::printf("%s\n", result == 0 ? "open_com ok" : "open_com fail");
  if (result != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "mrxcli probe: %s\n",
                 why.empty() ? ("no answer from the instrument on " + port).c_str() : why.c_str());
  }
  return result == 0 ? 0 : 1;
}

const bool registered = mrx::cli::register_command("probe", [](CLI::App& app) {
  auto port = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "probe",
      "Look for the instrument on a port: open it, send the machine-mode command and\n"
      "\"balle\", and report whether it answered (\"open_com ok\") or not (\"open_com fail\").\n"
      "Exit status: 0 the instrument answered, 1 it did not or the port cannot be opened,\n"
      "2 usage error or an access code that cannot be sent.");
  cmd->add_option("--port", *port, mrx::cli::kPortHelp)->required();
  cmd->callback([port] { mrx::cli::exit_with(run_probe(*port)); });
});

}  // namespace
