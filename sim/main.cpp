// mrxsim: a simulated MRX5 (application firmware and bootloader) on a
// pseudo-terminal, in real time.
//
//   mrxsim [--link PATH] [--baud N] [--fault NAME]... [--trace]
//     Makes a pty, prints its slave path on stdout (one line, flushed) and
//     keeps PATH a symlink to it. A restart ("bl", "bt") closes the pty, so
//     the tool's reads see a hang-up, removes PATH, and after the restart
//     delay makes a new pty, prints its path as a new line and relinks PATH,
//     as a USB device that re-enumerates does.
//
//   mrxsim --fd N [--events-fd M] [options]
//     Serves on the already open descriptor N (a pty master given by the USB
//     helper). On a restart writes "unplug\n" to M, discards input for the
//     restart delay, then writes "plug\n" and serves on N again.
//
//   mrxsim --usb VID:PID [options] [-- COMMAND...]
//     Runs /usr/bin/python3 with mrxsim-usb.py from mrxsim's own folder and
//     all of the arguments; that helper presents the device as a USB serial
//     device (umockdev) and starts mrxsim --fd.
//
// SIGTERM and SIGINT end it cleanly (the link is removed).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "mrx_version.h"
#include "sim/instrument.h"
#include "sim/server.h"

namespace {

bool wants_usb(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") return false;
    if (a == "--usb" || a.starts_with("--usb=")) return true;
  }
  return false;
}

int run(int argc, char** argv) {
  if (wants_usb(argc, argv)) return mrx::exec_usb_helper(argc, argv);

  CLI::App app{
      "mrxsim: a simulated MRX5 instrument (application and bootloader) on a pseudo-terminal.\n"
      "Prints the pty's slave path on stdout, one line per (re)appearance of the port."};
  app.footer(std::string("Faults (--fault, repeatable):\n") + mrx::fault_help() +
             "\nThe access code for \"op <code> mach\" is MRX5_ACCESS_CODE (default as the tool).\n"
             "USB mode: mrxsim --usb VID:PID [options] [-- COMMAND...] runs mrxsim-usb.py from\n"
             "mrxsim's folder with /usr/bin/python3 and all the arguments.\n"
             "Descriptor mode (--fd): on a restart \"unplug\" and later \"plug\" lines go to\n"
             "--events-fd; input meanwhile is discarded.\n"
             "Ends cleanly on SIGTERM or SIGINT, removing the --link symlink.");

  app.set_version_flag("--version", std::string("mrxsim ") + MRX_VERSION);

  std::string link;
  int baud = 0;
  std::vector<std::string> faults;
  bool trace = false;
  int fd = -1;
  int events_fd = -1;
  int restart_ms = 1500;
  bool bootloader = false;
  std::string usb;
  std::string serial_number;
  app.add_option("--link", link, "keep PATH a symlink to the current pty")->type_name("PATH");
  app.add_option("--baud", baud, "emulate the wire time of 8N1 at this speed (0: none)")
      ->check(CLI::Range(0, 4'000'000));
  app.add_option("--fault", faults, "inject a fault by name (list below)")->type_name("NAME");
  app.add_flag("--trace", trace, "print every line received and sent on stderr "
                                 "(the access code masked)");
  app.add_option("--fd", fd, "serve on this open descriptor instead of a new pty")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--events-fd", events_fd, "with --fd: write unplug/plug lines here")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--restart-ms", restart_ms, "how long a restart keeps the port away")
      ->check(CLI::Range(0, 600'000));
  app.add_flag("--bootloader", bootloader, "start in the bootloader instead of the application");
  app.add_option("--usb", usb, "present the device as USB VID:PID through mrxsim-usb.py");
  app.add_option("--serial-number", serial_number,
                 "the application's answer to \"sn\" (default MRX5-020417)")
      ->check([](const std::string& v) {
        for (const char ch : v) {
          const auto c = static_cast<unsigned char>(ch);
          if (c < 0x21 || c > 0x7E) return std::string("printable ASCII without blanks");
        }
        return v.empty() || v.size() > 64 ? std::string("1 to 64 characters") : std::string();
      });
  CLI11_PARSE(app, argc, argv);

  if (events_fd >= 0 && fd < 0) {
    std::fprintf(stderr, "mrxsim: --events-fd needs --fd\n");
    return 2;
  }
  if (fd >= 0 && !link.empty()) {
    std::fprintf(stderr, "mrxsim: --link makes no sense with --fd (no pty of our own)\n");
    return 2;
  }

  mrx::InstrumentOptions options;
  for (const std::string& f : faults) {
    std::string error;
    if (!mrx::parse_fault(f, options.faults, error)) {
      std::fprintf(stderr, "mrxsim: %s\n", error.c_str());
      return 2;
    }
  }
  // The instrument's code follows MRX5_ACCESS_CODE as the tool's does; a
  // code that no command line can carry is refused.
  if (const char* env = std::getenv("MRX5_ACCESS_CODE")) {
    const std::string code = env;
    bool sendable = !code.empty() && code.size() <= 1014;
    for (const char ch : code) {
      const auto c = static_cast<unsigned char>(ch);
      if (c <= 0x20 || c >= 0x7F) sendable = false;
    }
    if (!sendable) {
      std::fprintf(stderr,
                   "mrxsim: MRX5_ACCESS_CODE must be 1 to 1014 printable ASCII characters "
                   "without blanks\n");
      return 2;
    }
    options.access_code = code;
  }
  options.baud = baud;
  options.timing.restart_us = int64_t{restart_ms} * 1000;
  if (bootloader) options.start_mode = mrx::SimMode::bootloader;
  if (!serial_number.empty()) options.serial_number = serial_number;

  mrx::Instrument dev(options);
  mrx::ServerOptions server;
  server.link = link;
  server.fd = fd;
  server.events_fd = events_fd;
  server.trace = trace;
  return mrx::serve(dev, server);
}

}  // namespace

int main(int argc, char** argv) {
  // No exception ends the program uncaught: a clear error and exit 2.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "mrxsim: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxsim: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "mrxsim: unexpected error\n");
  }
  return 2;
}
