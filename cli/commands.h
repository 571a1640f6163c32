// Each mrxcli command lives in its own cmd_NAME.cpp and registers itself:
//
//   static const bool registered = mrx::cli::register_command(
//       "check", [](CLI::App& app) { ... add the subcommand and its callback });
//
// A command's callback sets the exit code with mrx::cli::exit_with().
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

namespace mrx::cli {

using CommandSetup = std::function<void(CLI::App& app)>;

bool register_command(const char* name, CommandSetup setup);

// Sets the program's exit code (the last call wins).
void exit_with(int code);

// The --port help of send and probe.
inline constexpr const char* kPortHelp =
    "serial port: COM5 on Windows; ttyUSB0 (opens /dev/ttyUSB0) or a path elsewhere";

// Tells on stderr that a command could not read its loadfile:
// "mrxcli COMMAND: cannot read loadfile PATH: REASON".
void print_unreadable_loadfile(const char* command, const std::string& path,
                               const std::string& reason);

// False, after telling on stderr why, when MRX5_ACCESS_CODE cannot be sent:
// "mrxcli COMMAND: REASON". Commands that talk to the instrument then exit 2.
bool access_code_usable(const char* command);

}  // namespace mrx::cli
