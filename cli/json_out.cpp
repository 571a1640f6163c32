#include "cli/json_out.h"

#include "files/text_bytes.h"

#include <cstdio>
#include <cstdlib>

namespace mrx::cli {

namespace {

// One result line: its prefix, the field it fills, and whether it is a number.
struct FieldLine {
  const char* prefix;
  const char* field;
  bool number;
};

constexpr FieldLine kFields[] = {
    {"loadfile: ", "loadfile", false},
    {"rec_cnt: ", "rec_cnt", true},
    {"S0_crc: ", "S0_crc", false},
    {"calc_loadfile_crc: ", "calc_loadfile_crc", false},
    {"bootloader version: ", "bootloader_version", false},
    {"new_crc ", "new_crc", false},
    {"serial number: ", "serial_number", false},
    {"application version: ", "application_version", false},
    {"set defaults (imp) ", "set_defaults", false},
    {"date: ", "date", false},
    {"report: ", "report", false},
    {"report not saved: ", "report_not_saved", false},
};

}  // namespace

void add_result_fields(nlohmann::json& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (const FieldLine& f : kFields) {
      const std::string prefix = f.prefix;
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string value = line.substr(prefix.size());
      if (f.number) {
        out[f.field] = std::strtoll(value.c_str(), nullptr, 10);
      } else {
        out[f.field] = display_utf8(value);
      }
      break;
    }
    if (line == "back to bootloader") out["back_to_bootloader"] = true;
    if (line == "boot application") out["back_to_bootloader"] = false;
    if (line.rfind("done: ", 0) == 0) out["result"] = display_utf8(line.substr(6));
  }
}

void print_json(const nlohmann::json& out) {
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
}

}  // namespace mrx::cli
