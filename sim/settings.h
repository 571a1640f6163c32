// The settings store of the application firmware and its get and set
// commands. Quantities are kept in SI units and shown in the unit selected;
// list settings hold the index into their keyword list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mrx {

struct SimSettings {
  int alt = 0;   // "feet", "meter"
  int roc = 0;   // "fpm", "mps"
  int bar = 0;   // "ihg", "hpa"
  int temp = 0;  // "fahr", "cent"
  int sog = 0;   // "knot", "mps", "kmh", "mph"
  double alth_m = -200.0;  // at or below the lowest step (-400 ft, -125 m): off
  double altl_m = -200.0;
  double clmb_mps = 0.0;   // 0: off
  double desc_mps = 0.0;
  double topt_c = 0.0;     // at or below 80 C (176 F): off
  int aut = 2;   // "off", "static", "timeout"
  int frs = 4;   // "off", "pon", "toff", "toffc", "lapc"
  int aof = 1;   // "off", "on"
  int dat = 0;   // GPS datum 0..222
  double resp_s = 1.2;
  int audio = 0;  // "off", "on"
  double clmbt_mps = 0.254;
  double desct_mps = 0.254;
  int top[4] = {2, 0, 0, 0};  // 0: off
  int amb[2] = {1, 2};
};
SimSettings imperial_defaults();
SimSettings metric_defaults();

// A get or set command ("gu alt", "su alt meter", "gt top 1", ...), split
// into words: the reply text, or nothing when the words are no settings
// command at all.
std::optional<std::string> settings_command(SimSettings& settings,
                                            const std::vector<std::string_view>& words);

}  // namespace mrx
