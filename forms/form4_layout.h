// The settings window's controls as every view builds them: the five group
// boxes with the settings they hold, top to bottom (each setting's row gives
// its label, hint and control), and the six buttons from top to bottom.
// Geometry is the view's own.
#pragma once

#include <array>

#include "settings/commands.h"

namespace mrx {

struct Form4Group {
  const char* caption;  // with the blanks the group box shows round it
  int rows;
  std::array<Field, 6> field;
};

inline constexpr std::array<Form4Group, 5> kForm4Groups = {{
    {" UNITS ", 5, {F_alt, F_roc, F_bar, F_temp, F_sog}},
    {" ALARM ", 5, {F_alth, F_altl, F_clmb, F_desc, F_topt}},
    {" FUNCS ", 4, {F_aut, F_frs, F_aof, F_dat}},
    {" VARIO ", 4, {F_resp, F_audio, F_clmbt, F_desct}},
    {" TOPT Code ", 6, {F_top1, F_top2, F_top3, F_top4, F_amb1, F_amb2}},
}};

struct Form4Button {
  int number;  // ButtonN, whose click the presenter handles
  const char* text;
};

inline constexpr std::array<Form4Button, 6> kForm4Buttons = {{
    {6, "Set Imperial defaults"},
    {2, "Set Metric defaults"},
    {5, "Upload Settings"},
    {4, "LoadFromFile"},
    {3, "SaveToFile"},
    {1, "Close"},
}};

}  // namespace mrx
