// --json output of mrxcli: one JSON object on stdout at the end of a command,
// for scripts. The human output is left as it is without --json.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/text_bytes.h"  // display_utf8 for every JSON string

namespace mrx::cli {

// Adds the fields of the lines that carry a result: "loadfile: x" gives
// "loadfile": "x", "rec_cnt: 5" gives 5, "bootloader version: 1.2" gives
// "bootloader_version", "new_crc 0x..." gives "new_crc", and so on. Only the
// known result lines count; the last "done: ..." line is "result".
void add_result_fields(nlohmann::json& out, const std::vector<std::string>& lines);

// Prints the object on one line of stdout.
void print_json(const nlohmann::json& out);

}  // namespace mrx::cli
