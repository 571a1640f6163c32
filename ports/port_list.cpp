#include "ports/port_list.h"

#include <algorithm>

namespace mrx {

void PortList::clear() {
  items_.clear();
  selected_ = -1;
}

void PortList::add(const std::string& port) {
  auto pos = std::upper_bound(items_.begin(), items_.end(), port);
  int index = static_cast<int>(pos - items_.begin());
  items_.insert(pos, port);
  if (selected_ >= index) ++selected_;
}

void PortList::select(int index) {
  if (index < 0 || index >= count()) return;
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
