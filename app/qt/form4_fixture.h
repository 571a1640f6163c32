// Test fixture of the settings window: the window over the in-process
// instrument in virtual time, and the user's actions on its real widgets.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>
#include <string>
#include <vector>

#include "app/qt/form4.h"
#include "app/qt/test_support.h"
#include "app/qt/updown.h"
#include "serial/link.h"

namespace mrx::test {

struct SettingsWindow {
  explicit SettingsWindow(InstrumentOptions options = {}, std::string port = "SIM")
      : env(std::move(options)), link(env.serial(), env.clock()), selport(std::move(port)),
        f(env, link, selport) {}

  // Command lines the instrument received since the last mark.
  std::vector<std::string> sent() {
    const auto& lines = env.world.dev.received_lines();
    std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(mark_), lines.end());
    mark_ = lines.size();
    return out;
  }
  void mark() { mark_ = env.world.dev.received_lines().size(); }

  // Shows the window (the open sequence runs) and marks the lines so far.
  void open() {
    f.show();
    mark();
  }

  TestEnv env;
  Link link;
  std::string selport;
  TForm4 f;

 private:
  size_t mark_ = 0;
};

// A click on a spinner's arrow.
inline void click_up(UpDown* s) { QTest::mouseClick(s->upButton(), Qt::LeftButton); }
inline void click_down(UpDown* s) { QTest::mouseClick(s->downButton(), Qt::LeftButton); }

// Opens the list's drop-down and clicks the entry.
inline void pick(QComboBox* c, int index) {
  c->showPopup();
  QAbstractItemView* v = c->view();
  QTRY_VERIFY(v->isVisible());
  const QRect r = v->visualRect(v->model()->index(index, 0));
  QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  QTRY_VERIFY(!v->isVisible());
}

// Selects the field's text and types over it, key by key.
inline void type_over(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
}

// The setting whose control is UpDownN, or EditN for a code field.
inline int updown_field(int n) {
  for (const Setting& s : kSettings)
    if (s.control == Control::spinner && s.number == n) return s.field;
  return -1;
}
inline int code_edit_field(int n) {
  for (const Setting& s : kSettings)
    if (s.control == Control::code && s.number == n) return s.field;
  return -1;
}

inline std::vector<std::string> lines(std::initializer_list<const char*> l) {
  return {l.begin(), l.end()};
}

}  // namespace mrx::test
