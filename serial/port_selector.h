// PortSelector: what open_port needs of the port list (ComboBox1) and of
// `selport`. In the window every call runs on the window thread.
#pragma once

#include <string>

namespace mrx {

class PortSelector {
 public:
  virtual ~PortSelector() = default;
  virtual std::string text() = 0;           // the selector's current text
  virtual int selected_index() = 0;         // -1 when no entry is selected
  virtual int count() = 0;                  // number of entries
  virtual void select(int index) = 0;       // a missing index selects nothing
  virtual std::string selport() = 0;
  virtual void set_selport(const std::string& port) = 0;
};

}  // namespace mrx
