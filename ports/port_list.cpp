#include "ports/port_list.h"

#include <algorithm>

namespace mrx {

void PortList::clear() {
  items_.clear();
  identities_.clear();
  selected_ = -1;
}

void PortList::add(const std::string& port, const PortIdentity& identity) {
  auto pos = std::upper_bound(items_.begin(), items_.end(), port);
  int index = static_cast<int>(pos - items_.begin());
  items_.insert(pos, port);
  identities_.insert(identities_.begin() + index, identity);
  if (selected_ >= index) ++selected_;
}

int PortList::find(const std::string& port) const {
  auto it = std::find(items_.begin(), items_.end(), port);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int PortList::distinct_ports() const {
  // Sorted: equal names stand together.
  int n = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i == 0 || items_[i] != items_[i - 1]) ++n;
  }
  return n;
}

void PortList::select(int index) {
  if (index < 0 || index >= count()) {
    selected_ = -1;  // nothing selected; the text stays
    return;
  }
  selected_ = index;
  text_ = items_[static_cast<size_t>(index)];
}

void PortList::set_text(const std::string& text) {
  text_ = text;
  selected_ = -1;
}

void port_text_changed(PortList& list, std::string& selport, const std::string& text) {
  if (text != list.text()) list.set_text(text);
  selport = text;
}

}  // namespace mrx
