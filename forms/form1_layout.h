// The update window's layout: caption, client size, every control's design
// rectangle and anchors, the menus. Both views build the window from these
// tables and keep the anchors on resize with anchored().
#pragma once

#include <string>
#include <vector>

#include "forms/form1_view.h"

namespace mrx {

inline constexpr char kForm1Caption[] = "MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)";
inline constexpr int kForm1ClientWidth = 646;  // below the menu bar
inline constexpr int kForm1ClientHeight = 412;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }    // one past the last column
  int bottom() const { return y + height; }  // one past the last row
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Which edges of the client area a control keeps its distance to; a control
// held by both edges of a direction stretches with the window.
struct Anchors {
  bool left = true, top = true, right = false, bottom = false;
};

struct Form1Item {
  Form1Control control;
  const char* name;  // the control's name (RichEdit1, Button2 ...), also the toolkit object name
  Rect design;       // at the design client size
  Anchors anchors;
  const char* caption;  // the text the presenter sets at start-up; "" none
  const char* hint;     // tool tip; "" none
  bool visible;      // shown at start-up (the indicator shows results later)
};

// The controls of the client area, in creation and tab order.
const std::vector<Form1Item>& form1_layout();
const Form1Item& form1_item(Form1Control control);

struct Form1MenuEntry {
  const char* menu;   // "&Settings"
  const char* entry;  // "Setup"
  Form1Control control;
};

// The menu bar: one entry in each of four menus, left to right.
const std::vector<Form1MenuEntry>& form1_menu();

// A control's rectangle in a client area of the given size.
Rect anchored(const Rect& design, const Anchors& anchors, int client_width, int client_height);

}  // namespace mrx
