// mrxcli send --port NAME [--wait N] TEXT...: one command line, one reply.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "serial/serial_device.h"

namespace {

struct SendArgs {
  std::string port;
  int wait = 2;
  bool trace = false;
  std::vector<std::string> words;
};

int run_send(const SendArgs& args) {
  if (!mrx::cli::access_code_usable("send")) return 2;
  std::string command;
  for (const auto& w : args.words) {
    if (!command.empty()) command += ' ';
    command += w;
  }
  command += '\r';

  mrx::Link link(mrx::platform_serial_backend(), mrx::real_clock());
  if (!link.OpenCom(args.port)) {
    std::fprintf(stderr, "mrxcli send: cannot open port %s: %s\n", args.port.c_str(),
                 link.open_error().empty()
                     ? "it is absent, in use by another program, or not a serial port (mrxcli "
                       "ports lists the instrument's ports)"
                     : link.open_error().c_str());
    return 1;
  }
  if (args.trace)
    std::fprintf(stderr, "> %s\n",
                 mrx::hide_access_code(command.substr(0, command.size() - 1)).c_str());
  const std::string reply = link.mrx_cmd(command.c_str(), args.wait);
  if (args.trace) std::fprintf(stderr, "< %s\n", mrx::hide_access_code(reply).c_str());
  link.CloseCom();

  // An instrument that echoes the access code does not get it printed either.
  std::printf("%s\n", mrx::hide_access_code(reply).c_str());
  if (reply.empty()) {
    std::fprintf(stderr, "mrxcli send: no reply from the instrument on %s\n", args.port.c_str());
    return 3;
  }
  return 0;
}

const bool registered = mrx::cli::register_command("send", [](CLI::App& app) {
  auto args = std::make_shared<SendArgs>();
  auto* cmd = app.add_subcommand(
      "send",
      "Send one command line to the instrument and print its reply.\n"
      "The words are joined by blanks and ended with a carriage return, e.g.\n"
      "  mrxcli send --port ttyUSB0 ver\n"
      "Exit status: 0 a reply came, 1 the port cannot be opened,\n"
      "3 no reply within the wait, 2 usage error or an access code that cannot be sent.");
  cmd->add_option("--port", args->port, mrx::cli::kPortHelp)->required();
  cmd->add_option("--wait", args->wait,
                  "empty 25 ms reads the reply may take (default 2; 200 for erase and CRC "
                  "commands; 0 or less means 1)");
  cmd->add_flag("--trace", args->trace,
                "print the line sent and the reply on stderr (the access code is masked)");
  cmd->add_option("TEXT", args->words, "the command words, e.g. ver")->required();
  cmd->callback([args] { mrx::cli::exit_with(run_send(*args)); });
});

}  // namespace
