// mrxcli: every job of the update window without a window.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/stop_signals.h"
#include "files/safe_file.h"
#include "files/text_bytes.h"
#include "forms/start_failure.h"
#include "mrx_version.h"
#include "serial/link.h"

namespace mrx::cli {
namespace {

std::map<std::string, CommandSetup>& commands() {
  static std::map<std::string, CommandSetup> table;
  return table;
}

int exit_code = 0;

// The list of commands gives each one line: the first sentence of its
// description (up to ". " or ": "); "mrxcli COMMAND --help" shows the whole.
std::string summary(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  size_t end = text.size();
  for (const char* stop : {". ", ": "}) end = std::min(end, text.find(stop));
  text.resize(end);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

class BriefCommandList : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), summary(sub->get_description()),
                             get_column_width());
    return out.str();
  }
};

}  // namespace

bool register_command(const char* name, CommandSetup setup) {
  commands()[name] = std::move(setup);
  return true;
}

void exit_with(int code) { exit_code = code; }

void print_unreadable_loadfile(const char* command, const std::string& path,
                               const std::string& reason) {
  std::fprintf(stderr, "mrxcli %s: cannot read loadfile %s: %s\n", command,
               mrx::escaped_name(path).c_str(), reason.c_str());
}

bool access_code_usable(const char* command) {
  const std::string problem = access_code_problem();
  if (problem.empty()) return true;
  std::fprintf(stderr, "mrxcli %s: %s; set it to the instrument's access code, or unset it "
                       "for the default\n", command, problem.c_str());
  return false;
}

}  // namespace mrx::cli

int main(int argc, char** argv) {
  // A full disk or a file size limit is a write error that is reported.
  mrx::ignore_file_size_signal();
  // A closed pipe on stdout must never end a dialogue with the instrument.
  mrx::cli::ignore_broken_pipe();
  mrx::cli::prepare_console();
  const char* step = "starting";
  try {
    CLI::App app{"mrxcli: MRX5 instrument tool set on the command line"};
    app.formatter(std::make_shared<mrx::cli::BriefCommandList>());
    app.set_version_flag("--version", std::string("mrxcli ") + MRX_VERSION);
    app.require_subcommand(1);
    // A command named first needs only its own set-up, which spares a
    // script's many runs of one command the set-up of all the others; the
    // list of commands (--help, a missing command) needs them all.
    const bool named = argc >= 2 && mrx::cli::commands().count(argv[1]) != 0;
    for (auto& [name, setup] : mrx::cli::commands())
      if (!named || name == argv[1]) setup(app);
    // Set after the commands were added, so that they do not inherit it.
    app.footer("Run \"mrxcli COMMAND --help\" for what a command does, its options and its "
               "exit status.");
    // A mistyped command is said as such, --help or not: the whole help
    // would read as if it had been understood.
    if (argc >= 2 && argv[1][0] != '-' && mrx::cli::commands().count(argv[1]) == 0) {
      std::fprintf(stderr, "mrxcli: there is no command \"%s\"; \"mrxcli --help\" lists them\n",
                   mrx::escaped_text(argv[1]).c_str());
      return 2;
    }
    try {
      step = "running the command";
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      int rc = app.exit(e);
      // Help and version are not usage errors; everything else exits 2.
      return rc == 0 ? 0 : 2;
    }
    return mrx::cli::exit_code;
  } catch (...) {
    std::fprintf(stderr, "%s\n",
                 mrx::start_failure_text("mrxcli", step, std::current_exception()).c_str());
  }
  return 2;
}
