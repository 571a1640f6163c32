#include "settings/upload.h"

#include <cstring>

#include "files/text_bytes.h"

namespace mrx {

std::string quoted_reply(std::string_view bytes) {
  constexpr size_t kShown = 40;
  std::string text(1, '"');
  text += escaped_name(bytes.substr(0, kShown));
  if (bytes.size() > kShown) text += "...";
  text += '"';
  return text;
}

std::optional<ReplyProblem> reply_problem(const Link& link, int field,
                                          const SettingsRecord& units) {
  const std::string_view bytes = link.reply_bytes();
  std::string command = get_command(field);
  command.pop_back();  // its CR
  const std::string quoted = "\"" + command + "\"";
  if (link.reply_was_noise())
    return ReplyProblem{field, "the instrument sent noise without a line end after " + quoted,
                        command + " (noise)"};
  if (bytes.empty())
    return ReplyProblem{field, "the instrument did not answer " + quoted, command + " (no reply)"};
  if (bytes.find('\0') == std::string_view::npos && reply_understood(field, bytes, units))
    return std::nullopt;
  return ReplyProblem{field,
                      "the instrument answered " + quoted + " with " + quoted_reply(bytes) +
                          ", not " + expected_reply(field, units),
                      command + " " + quoted_reply(bytes)};
}

std::string problems_summary(const std::vector<ReplyProblem>& problems) {
  if (problems.empty()) return {};
  if (problems.size() == static_cast<size_t>(kFields)) return " - no setting could be read";
  constexpr size_t kNamed = 2;
  std::string text = " - not understood: ";
  for (size_t i = 0; i < problems.size() && i < kNamed; ++i) {
    if (i) text += ", ";
    text += problems[i].brief;
  }
  if (problems.size() > kNamed) text += " and " + std::to_string(problems.size() - kNamed) + " more";
  return text;
}

std::vector<ReplyProblem> upload(Link& link, SettingsRecord& set, UploadTarget& window) {
  window.set_status("Upload ..");
  std::vector<ReplyProblem> problems;
  // The units first: the values after them are read in the units just read.
  for (int f = 0; f < kFields; ++f) {
    const int32_t v = read_reply(f, link.mrx_cmd(get_command(f).c_str(), kGetWait), set);
    std::optional<ReplyProblem> problem = reply_problem(link, f, set);
    if (problem) problems.push_back(std::move(*problem));
    switch (setting(f).control) {
      case Control::list:
        window.select_entry(f, v);
        // After the last unit the spinners take the ranges of the units read.
        if (field_kind(f) == Kind::unit && field_kind(f + 1) != Kind::unit)
          window.apply_ranges(set);
        break;
      case Control::spinner:
        if (!problem) window.move_spinner(f, v);
        break;
      case Control::code:
        if (!problem) window.set_code_text(f, value_text(f, v, set));
        break;
    }
    if (problem) window.not_read(f);
  }
  window.set_status("Done" + problems_summary(problems));
  return problems;
}

bool open_sequence(Link& link, const std::string& selport, SettingsRecord& set,
                   UploadTarget& window) {
  const bool open = link.OpenCom(selport) == 1;
  char mode[256] = {};
  std::vector<ReplyProblem> problems;
  if (open) {
    std::strncpy(mode, link.mrx_cmd("md mach\r", kModeWait), sizeof mode - 1);
    problems = upload(link, set, window);
  }
  window.set_status(std::string("com ") + (open ? "ok" : "fail") + " mode " +
                    (mode[0] ? mode : "none") + problems_summary(problems));
  return open;
}

void load_defaults(Link& link, bool imperial, SettingsRecord& set, UploadTarget& window) {
  link.mrx_cmd(imperial ? "sd imp\r" : "sd met\r", kDefaultsWait);
  upload(link, set, window);
}

bool read_all(Link& link, SettingsRecord& set, SettingsValues& values, std::string& error) {
  for (int f = 0; f < kFields; ++f) {
    const std::string reply = link.mrx_cmd(get_command(f).c_str(), kGetWait);
    if (const std::optional<ReplyProblem> problem = reply_problem(link, f, set)) {
      error = problem->sentence + " (" + field_name(f) + ")";
      return false;
    }
    int32_t v = read_reply(f, reply, set);
    if (is_spinner(f)) v = clamp_position(f, v, set);
    values[static_cast<size_t>(f)] = v;
  }
  return true;
}

bool read_identity(Link& link, std::string& sn, std::string& vr, std::string& error) {
  sn = link.mrx_cmd("sn\r", kSetWait);
  const std::string_view bytes = link.reply_bytes();
  if (link.reply_was_noise() || bytes.empty() || bytes == "?" ||
      bytes.find('\0') != std::string_view::npos) {
    error = std::string("the instrument did not give its serial number (\"sn\": ") +
            (link.reply_was_noise() ? "noise" : bytes.empty() ? "no reply" : quoted_reply(bytes)) +
            ")";
    return false;
  }
  vr = link.mrx_cmd("vr\r", kSetWait);
  return true;
}

bool enter_machine_mode(Link& link, std::string& error) {
  link.mrx_cmd("md mach\r", kModeWait);
  const std::string_view bytes = link.reply_bytes();
  if (link.reply_was_noise())
    error = "the instrument sent noise without a line end after \"md mach\"";
  else if (bytes.empty())
    error = "the instrument did not answer \"md mach\"";
  else if (bytes[0] == '\0')
    error = "the instrument answered \"md mach\" with " + quoted_reply(bytes);
  else
    return true;
  return false;
}

}  // namespace mrx
