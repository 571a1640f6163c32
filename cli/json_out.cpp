#include "cli/json_out.h"

#include <cstdio>
#include <cstdlib>

namespace mrx::cli {

namespace {

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= s.size()) return false;  // cut short
    for (size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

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

std::string json_text(const std::string& bytes) {
  if (valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void add_result_fields(nlohmann::json& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (const FieldLine& f : kFields) {
      const std::string prefix = f.prefix;
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string value = line.substr(prefix.size());
      if (f.number) {
        out[f.field] = std::strtoll(value.c_str(), nullptr, 10);
      } else {
        out[f.field] = json_text(value);
      }
      break;
    }
    if (line == "back to bootloader") out["back_to_bootloader"] = true;
    if (line == "boot application") out["back_to_bootloader"] = false;
    if (line.rfind("done: ", 0) == 0) out["result"] = json_text(line.substr(6));
  }
}

void print_json(const nlohmann::json& out) {
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
}

}  // namespace mrx::cli
