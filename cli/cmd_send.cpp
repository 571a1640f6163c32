// mrxcli send --port NAME [--wait N] TEXT...: one command line, one reply.
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "files/text_bytes.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "serial/serial_device.h"

namespace {

struct SendArgs {
  std::string port;
  int wait = 2;
  bool trace = false;
  bool force = false;
  std::vector<std::string> words;
};

// The bootloader's own sectors lie below the application's first one.
constexpr int kFirstApplicationSector = 5;

// The sector an erase command names, when its argument is a plain decimal
// number; nothing for another command or an argument that is not one.
std::optional<long> erased_sector(const std::string& line) {
  std::istringstream in(line);
  std::string word, arg, rest;
  in >> word >> arg;
  if (word != "ef" || arg.empty() || (in >> rest)) return std::nullopt;
  if (arg.size() > 6 || arg.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stol(arg);
}

// Why the line must not go out as it is ("" when it may).
std::string send_refusal(const std::string& line, bool force) {
  if (line.find_first_of("\r\n") != std::string::npos)
    return "the text holds a line break (CR or LF), which would send several commands; "
           "send one command at a time";
  if (force) return {};
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word != "ef") return {};
  const std::optional<long> sector = erased_sector(line);
  if (sector && *sector >= kFirstApplicationSector) return {};
  const std::string shown = "\"" + mrx::escaped_text(line) + "\"";
  const std::string first = std::to_string(kFirstApplicationSector);
  if (!sector)
    return shown + " names no plain sector number, which the bootloader could read as sector "
           "0, its own flash; name a sector from " + first + " on, or add --force";
  return shown + " would erase sector " + std::to_string(*sector) +
         ", below the application's first sector (" + first +
         "): the bootloader's own flash; add --force to send it all the same";
}

int run_send(const SendArgs& args) {
  std::string command;
  for (const auto& w : args.words) {
    if (!command.empty()) command += ' ';
    command += w;
  }
  if (const std::string why = send_refusal(command, args.force); !why.empty()) {
    std::fprintf(stderr, "mrxcli send: %s\n", why.c_str());
    return 2;
  }
  if (!mrx::cli::access_code_usable("send")) return 2;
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
  // An instrument that echoes the access code does not get it printed either,
  // and its control bytes reach the terminal escaped.
  const std::string shown = mrx::escaped_text(mrx::hide_access_code(reply));
  if (args.trace) std::fprintf(stderr, "< %s\n", shown.c_str());
  link.CloseCom();

  std::printf("%s\n", shown.c_str());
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
      "Refused before the port is opened: a text holding CR or LF (it would send\n"
      "several commands), and an erase below the application's first sector\n"
      "(ef 0 to ef 4 erase the bootloader's own flash) unless --force is given.\n"
      "The reply is printed with its control bytes escaped (\\x1b).\n"
      "Exit status: 0 a reply came, 1 the port cannot be opened,\n"
      "3 no reply within the wait, 2 usage error, a refused text or an access code\n"
      "that cannot be sent.");
  cmd->add_option("--port", args->port, mrx::cli::kPortHelp)->required();
  cmd->add_option("--wait", args->wait,
                  "empty 25 ms reads the reply may take (default 2; 200 for erase and CRC "
                  "commands; 0 or less means 1)");
  cmd->add_flag("--trace", args->trace,
                "print the line sent and the reply on stderr (the access code is masked)");
  cmd->add_flag("--force", args->force,
                "send an erase of the bootloader's sectors (ef 0 to ef 4) all the same");
  cmd->add_option("TEXT", args->words, "the command words, e.g. ver")->required();
  cmd->callback([args] { mrx::cli::exit_with(run_send(*args)); });
});

}  // namespace
