// PortSelector: what open_port needs of the port list (ComboBox1) and of
// `selport`, and what an update needs to follow its instrument across the
// instrument's restarts: each entry's name and where it sits. In the window
// every call runs on the window thread.
#pragma once

#include <string>

namespace mrx {

// Where a listed port sits. Empty fields are unknown.
struct PortIdentity {
  std::string location;  // USB location: udev ID_PATH or sysfs port path, Windows location path
  std::string serial;    // the USB serial number of the converter or device
  bool known() const { return !location.empty() || !serial.empty(); }
  bool operator==(const PortIdentity&) const = default;
};

class PortSelector {
 public:
  virtual ~PortSelector() = default;
  virtual std::string text() = 0;           // the selector's current text
  virtual int selected_index() = 0;         // -1 when no entry is selected
  virtual int count() = 0;                  // number of entries
  virtual void select(int index) = 0;       // a missing index selects nothing
  virtual std::string selport() = 0;
  virtual void set_selport(const std::string& port) = 0;
  // Entry `index` (0 .. count()-1): its name and where it sits; a missing
  // index gives an empty name.
  virtual std::string entry(int index) = 0;
  virtual PortIdentity identity(int index) = 0;
  // The selector's text as the user types it (no entry selected).
  virtual void set_text(const std::string& text) = 0;
};

}  // namespace mrx
