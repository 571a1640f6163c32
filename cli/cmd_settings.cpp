// mrxcli settings show|set|defaults|save|load: the settings window's jobs on
// the command line. Reading never writes; changes go through the window's
// own handlers (the presenter with a headless view) and are read back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/port_choice.h"
#include "files/paths.h"
#include "forms/form4.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "ports/platform_registry.h"
#include "ports/port_list.h"
#include "ports/scan.h"
#include "serial/serial_device.h"
#include "settings/settings_file.h"
#include "settings/upload.h"

namespace {

// Exit codes: 0 done (and verified), 1 the port, the instrument or the
// verification failed, 2 refused before anything was sent.
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;

struct Args {
  std::string port;                // the one port of a run
  std::vector<std::string> ports;  // --port, repeated
  bool all = false;                // every instrument port the scan lists
  bool json = false;
  std::vector<std::string> pairs;
  std::string which;  // imperial | metric
  std::string file;
  bool any_instrument = false;
};

void complain(const char* sub, const std::string& text) {
  std::fprintf(stderr, "mrxcli settings %s: %s\n", sub, text.c_str());
}

// An open session: the port (the scan's selport without --port), machine
// mode and the settings read.
class Session {
 public:
  Session() : link_(mrx::platform_serial_backend(), mrx::real_clock()) {}
  ~Session() { link_.CloseCom(); }

  bool open(const char* sub, std::string port) {
    if (port.empty()) {
      // Several instruments: nobody guesses which one is meant.
      const mrx::cli::OnlyPort only = mrx::cli::only_instrument_port(
          (std::string("settings ") + sub).c_str());
      if (only.several) failure_ = kExitRefused;
      if (only.port.empty()) return false;
      port = only.port;
    }
    port_ = port;
    if (!link_.OpenCom(port)) {
      complain(sub, "cannot open port " + port + ": " +
                        (link_.open_error().empty()
                             ? "it is absent, in use by another program, or not a serial port"
                             : link_.open_error()));
      return false;
    }
    std::string error;
    if (!mrx::enter_machine_mode(link_, error)) {
      complain(sub, error + " on " + port);
      return false;
    }
    return true;
  }

  bool read(const char* sub, mrx::SettingsValues& values) {
    std::string error;
    if (mrx::read_all(link_, record_, values, error)) return true;
    complain(sub, error + " on " + port_);
    return false;
  }

  mrx::Link& link() { return link_; }
  const mrx::SettingsRecord& record() const { return record_; }
  // The exit status after open() or read() failed.
  int failure() const { return failure_; }

 private:
  mrx::Link link_;
  std::string port_;
  int failure_ = kExitFailed;
  mrx::SettingsRecord record_ = mrx::initial_record();
};

void print_settings(const mrx::SettingsValues& values, bool json) {
  if (json) {
    std::printf("%s\n", mrx::settings_json(values, 2).c_str());
    return;
  }
  for (int f = 0; f < mrx::kFields; ++f)
    std::printf("%s %s\n", mrx::field_name(f), mrx::shown_text(f, values).c_str());
}

// Applies target (the fields in given) through the window's handlers, reads
// back and compares with what the window then holds.
int apply_and_verify(const char* sub, Session& s, const mrx::SettingsValues& read,
                     const mrx::SettingsValues& target, const std::array<bool, mrx::kFields>& given,
                     bool json) {
  const mrx::VerifiedChange c = mrx::change_and_verify(s.link(), s.record(), read, target, given);
  if (!c.answered) {
    complain(sub, c.error);
    return kExitFailed;
  }
  print_settings(c.held, json);
  for (const auto& d : c.differences) complain(sub, mrx::difference_text(d));
  if (!c.differences.empty()) {
    complain(sub, "the instrument does not hold what was set");
    return kExitFailed;
  }
  return 0;
}

int run_show(const Args& a) {
  Session s;
  mrx::SettingsValues values{};
  if (!s.open("show", a.port) || !s.read("show", values)) return s.failure();
  print_settings(values, a.json);
  return 0;
}

struct Pair {
  int field;
  mrx::UserValue value;
};

int run_set(const Args& a) {
  std::vector<Pair> pairs;
  std::array<bool, mrx::kFields> given{};
  for (const std::string& p : a.pairs) {
    const size_t eq = p.find('=');
    if (eq == std::string::npos) {
      complain("set", "'" + p + "' is not NAME=VALUE");
      return kExitRefused;
    }
    const int f = mrx::field_by_name(p.substr(0, eq));
    if (f < 0) {
      std::string names;
      for (int i = 0; i < mrx::kFields; ++i) names += std::string(i ? " " : "") + mrx::field_name(i);
      complain("set", "unknown setting '" + p.substr(0, eq) + "'; the settings are: " + names);
      return kExitRefused;
    }
    if (given[static_cast<size_t>(f)]) {
      complain("set", std::string(mrx::field_name(f)) + " is given twice");
      return kExitRefused;
    }
    given[static_cast<size_t>(f)] = true;
    pairs.push_back({f, mrx::user_value_from_text(p.substr(eq + 1))});
  }
  // Words and lists need no instrument: refuse them before opening the port.
  mrx::SettingsRecord units = mrx::initial_record();
  std::string error;
  for (const Pair& p : pairs) {
    const mrx::Kind k = mrx::field_kind(p.field);
    int32_t v = 0;
    if ((k == mrx::Kind::unit || k == mrx::Kind::option) &&
        !mrx::parse_user_value(p.field, p.value, units, v, error)) {
      complain("set", error);
      return kExitRefused;
    }
  }

  Session s;
  mrx::SettingsValues read{};
  if (!s.open("set", a.port) || !s.read("set", read)) return s.failure();
  // Units given in the same call are the units of the values given.
  mrx::SettingsValues target = read;
  units = s.record();
  for (int pass = 0; pass < 2; ++pass) {
    for (const Pair& p : pairs) {
      const bool unit = mrx::field_kind(p.field) == mrx::Kind::unit;
      if ((pass == 0) != unit) continue;
      int32_t v = 0;
      if (!mrx::parse_user_value(p.field, p.value, units, v, error)) {
        complain("set", error + " (no change was sent)");
        return kExitRefused;
      }
      target[static_cast<size_t>(p.field)] = v;
      if (unit) units[p.field] = v;
    }
  }
  return apply_and_verify("set", s, read, target, given, false);
}

// The units that "sd imp" and "sd met" set: the altitude, rate, pressure and
// temperature units of the system. The speed unit is left out: it is not
// part of either system (knots are flown with both).
int defaults_unit_differences(const mrx::SettingsValues& values, bool imperial) {
  int differences = 0;
  for (int f = 0; f < mrx::kFields; ++f) {
    if (mrx::field_kind(f) != mrx::Kind::unit || f == mrx::F_sog) continue;
    const int32_t want = imperial ? 0 : 1;
    if (values[static_cast<size_t>(f)] == want) continue;
    mrx::SettingsValues wanted = values;
    wanted[static_cast<size_t>(f)] = want;
    complain("defaults", std::string(mrx::field_name(f)) + ": wanted " +
                             mrx::shown_text(f, wanted) + ", the instrument holds " +
                             mrx::shown_text(f, values));
    ++differences;
  }
  return differences;
}

int run_defaults(const Args& a) {
  Session s;
  if (!s.open("defaults", a.port)) return s.failure();
  const bool imperial = a.which == "imperial";
  const char* command = imperial ? "sd imp\r" : "sd met\r";
  s.link().mrx_cmd(command, mrx::kDefaultsWait);
  const std::string answer = mrx::quoted_reply(s.link().reply_bytes());
  mrx::SettingsValues values{};
  if (!s.read("defaults", values)) return kExitFailed;
  print_settings(values, false);
  if (defaults_unit_differences(values, imperial) != 0) {
    complain("defaults", std::string("the instrument did not take the ") + a.which +
                             " defaults (it answered \"" +
                             std::string(command, std::strlen(command) - 1) + "\" with " + answer +
                             ")");
    return kExitFailed;
  }
  return 0;
}

int run_save(const Args& a) {
  // The target first: the instrument is not asked for a file that cannot be
  // written.
  mrx::SettingsFileWriter writer;
  std::string error;
  if (!writer.begin(a.file, error)) {
    complain("save", error + " (nothing was read)");
    return kExitRefused;
  }
  Session s;
  mrx::SettingsFile file;
  if (!s.open("save", a.port) || !s.read("save", file.values)) return s.failure();
  if (!mrx::read_identity(s.link(), file.sn, file.vr, error)) {
    complain("save", error + "; nothing was saved");
    return kExitFailed;
  }
  file.saved = mrx::utc_timestamp();
  if (!writer.finish(file, error)) {
    complain("save", error);
    return kExitFailed;
  }
  print_settings(file.values, false);
  std::printf("saved %s\n", a.file.c_str());
  return 0;
}

// save --all DIR (or several --port): one file per instrument in the folder
// a.file, named by its serial number; the instrument is asked who it is
// first, and a name already there is not overwritten.
int run_save_named(const Args& a) {
  Session s;
  mrx::SettingsFile file;
  if (!s.open("save", a.port)) return s.failure();
  std::string error;
  if (!mrx::read_identity(s.link(), file.sn, file.vr, error)) {
    complain("save", error + " on " + a.port + "; nothing was saved");
    return kExitFailed;
  }
  std::string name;
  for (char c : file.sn) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  if (name.empty() || name.front() == '.') name = "_" + name;
  const std::string path = a.file + mrx::kPathSeparator + name + ".json";
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    complain("save", path + " is there already (another instrument with the serial number " +
                         mrx::quoted_reply(file.sn) + "?); nothing was saved for " + a.port);
    return kExitFailed;
  }
  mrx::SettingsFileWriter writer;
  if (!writer.begin(path, error)) {
    complain("save", error + " (nothing was saved for " + a.port + ")");
    return kExitFailed;
  }
  if (!s.read("save", file.values)) return s.failure();
  file.saved = mrx::utc_timestamp();
  if (!writer.finish(file, error)) {
    complain("save", error);
    return kExitFailed;
  }
  std::printf("saved %s\n", path.c_str());
  return 0;
}

int run_load(const Args& a) {
  mrx::SettingsFile file;
  std::string error;
  if (!mrx::read_settings_file(a.file, file, error)) {
    complain("load", a.file + ": " + error + " (nothing was sent)");
    return kExitRefused;
  }
  Session s;
  mrx::SettingsValues read{};
  if (!s.open("load", a.port) || !s.read("load", read)) return s.failure();
  // A file saved from another instrument is loaded only when asked for.
  std::string sn, vr;
  const bool known = mrx::read_identity(s.link(), sn, vr, error);
  if (!a.any_instrument && (!known || sn != file.sn)) {
    complain("load", a.file + " was saved from the MRX5 " + mrx::quoted_reply(file.sn) +
                         "; the instrument on the port " +
                         (known ? "is " + mrx::quoted_reply(sn) : "did not say which it is (" + error + ")") +
                         ". Give --any-instrument to load it anyway (no change was sent)");
    return kExitRefused;
  }
  std::array<bool, mrx::kFields> all;
  all.fill(true);
  return apply_and_verify("load", s, read, file.values, all, false);
}

// One port: the run itself. Several (--port repeated, --all): the same run
// for each instrument in turn, each under a heading, then a line each with
// its result. Exit 0 when every one succeeded, 2 when none could start (no
// instrument, a duplicate port, or every one refused), else 1.
int for_each_instrument(const char* sub, Args a, int (*run)(const Args&)) {
  if (!a.all && a.ports.size() <= 1) {
    a.port = a.ports.empty() ? std::string() : a.ports.front();
    return run(a);
  }
  std::vector<std::string> ports = a.ports;
  if (a.all) {
    mrx::PortList list;
    std::string selport;
    try {
      mrx::cli::scan_platform(list, selport);
    } catch (const std::exception& e) {
      complain(sub, std::string("port scan: ") + e.what());
      return kExitRefused;
    }
    for (const auto& p : mrx::cli::listed_ports(list)) ports.push_back(p.name);
    if (ports.empty()) {
      complain(sub, "no instrument found; plug in the MRX5 instruments or name their ports with --port");
      return kExitRefused;
    }
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (mrx::cli::names_port(ports[i], ports[j]) || mrx::cli::names_port(ports[j], ports[i])) {
        complain(sub, "--port " + ports[i] + " is named twice; nothing was sent");
        return kExitRefused;
      }
    }
  }
  std::vector<int> status;
  for (const std::string& port : ports) {
    std::printf("== %s\n", port.c_str());
    std::fflush(stdout);
    a.port = port;
    status.push_back(run(a));
  }
  int failed = 0;
  int refused = 0;
  std::printf("==\n");
  for (size_t i = 0; i < ports.size(); ++i) {
    const char* result = status[i] == 0 ? "done" : status[i] == kExitRefused ? "refused" : "failed";
    std::printf("%s: %s\n", ports[i].c_str(), result);
    failed += status[i] != 0;
    refused += status[i] == kExitRefused;
  }
  if (refused == static_cast<int>(ports.size())) return kExitRefused;
  return failed > 0 ? kExitFailed : 0;
}

int run_save_any(const Args& a) {
  return a.all || a.ports.size() > 1 ? run_save_named(a) : run_save(a);
}

const bool registered = mrx::cli::register_command("settings", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "settings",
      "Read and change the instrument's settings, as the settings window does.\n"
      "Exit status: 0 done (changes read back as set), 1 the port cannot be opened,\n"
      "the instrument does not answer, gives a reply that is not understood or does\n"
      "not hold what was set, 2 refused before any change was sent (usage, unknown\n"
      "setting, value not allowed, bad file, a file from another instrument, a target\n"
      "that cannot be written).");
  cmd->require_subcommand(1);
  auto args = std::make_shared<Args>();
  auto port = [&](CLI::App* sub) {
    sub->add_option("--port", args->ports,
                    std::string(mrx::cli::kPortHelp) + "; without it the one instrument port the scan lists "
                    "(several: nothing is sent, exit 2)")
        ->allow_extra_args(false);
  };
  // set, defaults, load and save take several instruments: --port repeated,
  // or --all.
  auto ports = [&](CLI::App* sub) {
    auto* p = sub->add_option("--port", args->ports,
                              std::string(mrx::cli::kPortHelp) +
                                  "; repeated: each of those instruments in turn; without it "
                                  "the one instrument port the scan lists (several: nothing is "
                                  "sent, exit 2)")
                  ->allow_extra_args(false);  // one name each time: NAME=VALUE pairs follow
    sub->add_flag("--all", args->all, "every instrument port the scan lists, one after another")
        ->excludes(p);
  };

  auto* show = cmd->add_subcommand("show", "Print the 24 settings (reads only, sends no change).");
  port(show);
  show->add_flag("--json", args->json,
                 "one JSON object: list settings as keywords, alarms as \"off\" or the number in "
                 "the unit in effect");
  show->callback([args] {
    mrx::cli::exit_with(for_each_instrument("show", *args, run_show));
  });

  auto* set = cmd->add_subcommand(
      "set",
      "Change settings: NAME=VALUE..., e.g. alt=meter alth=300 clmb=2.5 top1=120.\n"
      "Every pair is checked before anything is sent; numbers are in the unit in effect\n"
      "or given in the same call. Then the settings are read back and compared.\n"
      "A unit change is sent first, and the values in that unit after it (converted\n"
      "ones and given ones): the instrument reads a value in the unit it holds, so\n"
      "alth=300 sent before \"su alt meter\" would be taken as 300 ft and read back as\n"
      "91 m. The settings window sends in the same order.\n"
      "Replies are read strictly: a reply that is not one of the setting's words or\n"
      "not a plain number ends the command (exit 1) before any change is sent.");
  ports(set);
  set->add_option("NAME=VALUE", args->pairs, "settings to change")->required();
  set->callback([args] { mrx::cli::exit_with(for_each_instrument("set", *args, run_set)); });

  auto* defaults = cmd->add_subcommand(
      "defaults",
      "Reset to the instrument's defaults, then show. Exit 1 when the altitude, rate,\n"
      "pressure and temperature units read back are not those of the defaults\n"
      "(imperial: feet, fpm, inHg, fahr; metric: meter, mps, hPa, cent).");
  ports(defaults);
  defaults->add_option("WHICH", args->which, "imperial or metric")
      ->required()
      ->check(CLI::IsMember({"imperial", "metric"}));
  defaults->callback(
      [args] { mrx::cli::exit_with(for_each_instrument("defaults", *args, run_defaults)); });

  auto* save = cmd->add_subcommand(
      "save",
      "Write the settings and the instrument's identity to FILE (JSON). FILE is checked\n"
      "before the instrument is asked anything; every reply must be understood and the\n"
      "instrument must give its serial number (not so from its bootloader).");
  ports(save);
  save->add_option("FILE", args->file,
                   "settings file to write; with several instruments a folder, where each "
                   "gets SERIAL.json (its serial number)")
      ->required();
  save->callback([args] { mrx::cli::exit_with(for_each_instrument("save", *args, run_save_any)); });

  auto* load = cmd->add_subcommand(
      "load",
      "Check FILE whole, send every setting that differs, read all back and compare.\n"
      "A file saved from another instrument (its \"sn\" differs or is missing) is refused unless\n"
      "--any-instrument is given.");
  ports(load);
  load->add_option("FILE", args->file, "settings file written by save")->required();
  load->add_flag("--any-instrument", args->any_instrument,
                 "load a file saved from another instrument (another serial number)");
  load->callback([args] { mrx::cli::exit_with(for_each_instrument("load", *args, run_load)); });
});

}  // namespace
