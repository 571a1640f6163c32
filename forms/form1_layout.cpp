#include "forms/form1_layout.h"

#include <algorithm>
#include <stdexcept>

namespace mrx {

const std::vector<Form1Item>& form1_layout() {
  using C = Form1Control;
  static const std::vector<Form1Item> items = {
      {C::RichEdit1, "RichEdit1", {136, 8, 491, 354}, {true, true, true, true}, "", "", true},
      {C::ProgressBar1, "ProgressBar1", {136, 372, 491, 25}, {true, false, true, true}, "", "", true},
      {C::Button2, "Button2", {24, 8, 89, 25}, {true, true, false, false}, "Scan Port",
       "Scan for serial ports ..", true},
      {C::ComboBox1, "ComboBox1", {24, 39, 89, 21}, {true, true, false, false}, "",
       "Select COM port ..", true},
      {C::RichEdit2, "RichEdit2", {240, 152, 0, 97}, {true, true, true, true}, "", "", false},
      {C::Button5, "Button5", {24, 372, 89, 25}, {true, false, false, true}, "Update", "", true},
      {C::Button1, "Button1", {24, 332, 89, 25}, {true, false, false, true}, "Reports", "",
       true},
      {C::Shape1, "Shape1", {40, 240, 57, 57}, {true, true, false, false}, "", "", false},
  };
  return items;
}

const Form1Item& form1_item(Form1Control control) {
  for (const Form1Item& i : form1_layout())
    if (i.control == control) return i;
  throw std::out_of_range("not a control of the client area");
}

const std::vector<Form1MenuEntry>& form1_menu() {
  using C = Form1Control;
  static const std::vector<Form1MenuEntry> menu = {
      {"&Settings", "Setup", C::Setup1},
      {"&Print", "&Report", C::Report1},
      {"&Loadfile", "&Import", C::Import1},
      {"&Util", "&CreateS0", C::CreateS01},
  };
  return menu;
}

Rect anchored(const Rect& design, const Anchors& a, int client_width, int client_height) {
  const int dw = client_width - kForm1ClientWidth;
  const int dh = client_height - kForm1ClientHeight;
  Rect r = design;
  if (a.right) {
    if (a.left)
      r.width = std::max(0, design.width + dw);
    else
      r.x = design.x + dw;
  }
  if (a.bottom) {
    if (a.top)
      r.height = std::max(0, design.height + dh);
    else
      r.y = design.y + dh;
  }
  return r;
}

}  // namespace mrx
