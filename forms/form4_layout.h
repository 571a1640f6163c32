// The settings window's controls as every view builds them: the five group
// boxes with their rows (label text, hint, and the control beside the label)
// and the six buttons from top to bottom. Geometry is the view's own.
#pragma once

#include <array>

#include "settings/commands.h"

namespace mrx {

enum class Form4Control { list, spinner, code };

struct Form4Row {
  const char* label;     // "ALT"
  const char* hint;      // its tooltip, or null
  Form4Control control;  // beside the label
  int index;             // list: the field of set; spinner: 1..9 (UpDownN); code: 0..5 (Edit10+)
};

struct Form4Group {
  const char* caption;  // with the blanks the group box shows round it
  int rows;
  std::array<Form4Row, 6> row;
};

inline constexpr std::array<Form4Group, 5> kForm4Groups = {{
    {" UNITS ",
     5,
     {{{"ALT", "Altitude Unit", Form4Control::list, F_alt},
       {"ROC", "Rate of Climb Unit", Form4Control::list, F_roc},
       {"BAR", "Barometric Setting Unit", Form4Control::list, F_bar},
       {"TEMP", "Temperature Unit", Form4Control::list, F_temp},
       {"SOG", "Speed Over Ground Unit", Form4Control::list, F_sog}}}},
    {" ALARM ",
     5,
     {{{"ALTH", "Altitude High Warning", Form4Control::spinner, 1},
       {"ALTL", "Altitude Low Warning", Form4Control::spinner, 2},
       {"CLMB", "Climb Warning", Form4Control::spinner, 3},
       {"DESC", "Descend Warning", Form4Control::spinner, 4},
       {"TOPT", "Top Temp Warning", Form4Control::spinner, 5}}}},
    {" FUNCS ",
     4,
     {{{"AUT", "Altitude Unit Toggle", Form4Control::list, F_aut},
       {"FRS", "Flight Recorder Start", Form4Control::list, F_frs},
       {"AOF", "Auto Off", Form4Control::list, F_aof},
       {"DAT", "GPS Datum", Form4Control::spinner, 6}}}},
    {" VARIO ",
     4,
     {{{"RESP", nullptr, Form4Control::spinner, 7},
       {"AUDIO", nullptr, Form4Control::list, F_audio},
       {"CLMBT", nullptr, Form4Control::spinner, 8},
       {"DESCT", nullptr, Form4Control::spinner, 9}}}},
    {" TOPT Code ",
     6,
     {{{"TOP1", nullptr, Form4Control::code, 0},
       {"TOP2", nullptr, Form4Control::code, 1},
       {"TOP3", nullptr, Form4Control::code, 2},
       {"TOP4", nullptr, Form4Control::code, 3},
       {"AMB1", nullptr, Form4Control::code, 4},
       {"AMB2", nullptr, Form4Control::code, 5}}}},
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
