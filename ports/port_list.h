// The port list of the update window (ComboBox1) as a model: entries kept
// sorted as text (plain byte compare, so "COM12" comes before "COM3"),
// duplicates kept, one selected index (-1: none) and the selector's text.
// Each entry carries where its port sits (PortIdentity), when the scan
// knows it.
#pragma once

#include <string>
#include <vector>

#include "serial/port_selector.h"

namespace mrx {

class PortList {
 public:
  void clear();  // no entries, nothing selected; the text stays
  // Inserts in sorted position, after any equal entries. The selection keeps
  // pointing at the same entry.
  void add(const std::string& port, const PortIdentity& identity = {});

  int count() const { return static_cast<int>(items_.size()); }
  const std::vector<std::string>& items() const { return items_; }
  const std::string& at(int index) const { return items_.at(static_cast<size_t>(index)); }
  const PortIdentity& identity_at(int index) const {
    return identities_.at(static_cast<size_t>(index));
  }
  // The index of the first entry of that name, or -1.
  int find(const std::string& port) const;
  // The entries of distinct names: a port listed by both tests counts once.
  int distinct_ports() const;

  int selected_index() const { return selected_; }
  // Selects the entry and sets the text to it; a missing index selects nothing
  // and leaves the text as it is.
  void select(int index);

  const std::string& text() const { return text_; }
  // The text as the user types it: no entry is selected afterwards.
  void set_text(const std::string& text);

 private:
  std::vector<std::string> items_;
  std::vector<PortIdentity> identities_;
  int selected_ = -1;
  std::string text_;
};

// PortSelector over a PortList and a selport string, for mrxcli and tests.
class ListPortSelector : public PortSelector {
 public:
  ListPortSelector(PortList& list, std::string& selport) : list_(list), selport_(selport) {}
  std::string text() override { return list_.text(); }
  int selected_index() override { return list_.selected_index(); }
  int count() override { return list_.count(); }
  void select(int index) override { list_.select(index); }
  std::string selport() override { return selport_; }
  void set_selport(const std::string& port) override { selport_ = port; }
  std::string entry(int index) override {
    return index >= 0 && index < list_.count() ? list_.at(index) : std::string();
  }
  PortIdentity identity(int index) override {
    return index >= 0 && index < list_.count() ? list_.identity_at(index) : PortIdentity{};
  }
  void set_text(const std::string& text) override { list_.set_text(text); }

 private:
  PortList& list_;
  std::string& selport_;
};

// ComboBox1Change: the user changed the selector's text (typed or chose an
// entry); selport follows it.
void port_text_changed(PortList& list, std::string& selport, const std::string& text);

}  // namespace mrx
