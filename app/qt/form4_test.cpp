// The settings window: its controls and layout, the up-down spinner.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>
#include <vector>

#include "app/qt/form4.h"
#include "app/qt/form4_fixture.h"
#include "app/qt/updown.h"

using namespace mrx;
using namespace mrx::test;

class Form4WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void windowLayout();
  void labelsAndHints();
  void listsAndInitialState();
  void valueFieldsAndSpinners();
  void codeFieldsTakeFourDigits();
  void buttonsInOrder();
  void nothingCutOff();
  void spinnerUserSteps_data();
  void spinnerUserSteps();
};

void Form4WindowTest::windowLayout() {
  SettingsWindow w;
  TForm4& f = w.f;
  QCOMPARE(f.windowTitle(), QStringLiteral("MRX5-V01 Settings"));
  QCOMPARE(f.size(), QSize(647, 533));
  const std::vector<std::pair<QGroupBox*, QString>> groups = {
      {f.control<QGroupBox>("GroupBox1"), " UNITS "}, {f.control<QGroupBox>("GroupBox2"), " ALARM "},     {f.control<QGroupBox>("GroupBox3"), " FUNCS "},
      {f.control<QGroupBox>("GroupBox4"), " VARIO "}, {f.control<QGroupBox>("GroupBox5"), " TOPT Code "}};
  for (const auto& [g, title] : groups) QCOMPARE(g->title(), title);
  // Three groups in the top row, left to right, two below.
  const QRect u = f.control<QGroupBox>("GroupBox1")->geometry(), a = f.control<QGroupBox>("GroupBox2")->geometry(),
              fn = f.control<QGroupBox>("GroupBox3")->geometry(), v = f.control<QGroupBox>("GroupBox4")->geometry(),
              t = f.control<QGroupBox>("GroupBox5")->geometry();
  QCOMPARE(a.top(), u.top());
  QCOMPARE(fn.top(), u.top());
  QVERIFY(u.right() < a.left() && a.right() < fn.left());
  QVERIFY(v.top() > u.bottom() && t.top() > a.bottom());
  QVERIFY(v.right() < t.left());
  // The buttons at the lower right, the status bar along the bottom.
  QVERIFY(f.control<QPushButton>("Button6")->geometry().left() > t.right());
  QVERIFY(f.control<QPushButton>("Button6")->geometry().top() > fn.bottom());
  const QRect sb = f.StatusBar1->geometry();
  QCOMPARE(sb.bottom(), 532);
  QCOMPARE(sb.width(), 647);
  QVERIFY(sb.top() > v.bottom() && sb.top() > t.bottom() && sb.top() > f.control<QPushButton>("Button1")->geometry().bottom());
  QVERIFY(f.status_text().isEmpty());
}

void Form4WindowTest::labelsAndHints() {
  SettingsWindow w;
  TForm4& f = w.f;
  struct Row {
    QLabel* label;
    const char* text;
    const char* hint;  // empty: no hint
  };
  const Row rows[] = {
      {f.control<QLabel>("Label1"), "ALT", "Altitude Unit"},
      {f.control<QLabel>("Label2"), "ROC", "Rate of Climb Unit"},
      {f.control<QLabel>("Label3"), "BAR", "Barometric Setting Unit"},
      {f.control<QLabel>("Label4"), "TEMP", "Temperature Unit"},
      {f.control<QLabel>("Label5"), "SOG", "Speed Over Ground Unit"},
      {f.control<QLabel>("Label6"), "ALTH", "Altitude High Warning"},
      {f.control<QLabel>("Label7"), "ALTL", "Altitude Low Warning"},
      {f.control<QLabel>("Label8"), "CLMB", "Climb Warning"},
      {f.control<QLabel>("Label9"), "DESC", "Descend Warning"},
      {f.control<QLabel>("Label10"), "TOPT", "Top Temp Warning"},
      {f.control<QLabel>("Label11"), "AUT", "Altitude Unit Toggle"},
      {f.control<QLabel>("Label12"), "FRS", "Flight Recorder Start"},
      {f.control<QLabel>("Label13"), "AOF", "Auto Off"},
      {f.control<QLabel>("Label14"), "DAT", "GPS Datum"},
      {f.control<QLabel>("Label15"), "RESP", ""},
      {f.control<QLabel>("Label16"), "AUDIO", ""},
      {f.control<QLabel>("Label17"), "CLMBT", ""},
      {f.control<QLabel>("Label18"), "DESCT", ""},
      {f.control<QLabel>("Label19"), "TOP1", ""},
      {f.control<QLabel>("Label20"), "TOP2", ""},
      {f.control<QLabel>("Label21"), "TOP3", ""},
      {f.control<QLabel>("Label22"), "TOP4", ""},
      {f.control<QLabel>("Label23"), "AMB1", ""},
      {f.control<QLabel>("Label24"), "AMB2", ""},
  };
  for (const Row& r : rows) {
    QCOMPARE(r.label->text(), QString::fromLatin1(r.text));
    QCOMPARE(r.label->toolTip(), QString::fromLatin1(r.hint));
  }
  // Each label sits in its group: UNITS, ALARM, FUNCS, VARIO, TOPT Code.
  QCOMPARE(f.control<QLabel>("Label5")->parentWidget(), f.control<QGroupBox>("GroupBox1"));
  QCOMPARE(f.control<QLabel>("Label10")->parentWidget(), f.control<QGroupBox>("GroupBox2"));
  QCOMPARE(f.control<QLabel>("Label14")->parentWidget(), f.control<QGroupBox>("GroupBox3"));
  QCOMPARE(f.control<QLabel>("Label18")->parentWidget(), f.control<QGroupBox>("GroupBox4"));
  QCOMPARE(f.control<QLabel>("Label24")->parentWidget(), f.control<QGroupBox>("GroupBox5"));
}

void Form4WindowTest::listsAndInitialState() {
  SettingsWindow w;
  TForm4& f = w.f;
  struct Row {
    QComboBox* list;
    QStringList entries;
    int index;
    const char* shown;
  };
  const Row rows[] = {
      {f.control<QComboBox>("ComboBox1"), {"feet", "meter"}, 0, "feet"},
      {f.control<QComboBox>("ComboBox2"), {"fpm", "mps"}, 0, "fpm"},
      {f.control<QComboBox>("ComboBox3"), {"inHg", "hPa"}, 0, "inHg"},
      {f.control<QComboBox>("ComboBox4"), {"fahr", "cent"}, -1, "Fahr"},
      {f.control<QComboBox>("ComboBox5"), {"knot", "mps", "kmh", "mph"}, 0, "knot"},
      {f.control<QComboBox>("ComboBox11"), {"off", "static", "timeout"}, 0, "off"},
      {f.control<QComboBox>("ComboBox12"), {"off", "pon", "toff", "toff/C", "lap/C"}, 0, "off"},
      {f.control<QComboBox>("ComboBox13"), {"off", "on"}, 0, "off"},
      {f.control<QComboBox>("ComboBox6"), {"off", "on"}, -1, "off"},
  };
  for (const Row& r : rows) {
    QStringList entries;
    for (int i = 0; i < r.list->count(); ++i) entries << r.list->itemText(i);
    QCOMPARE(entries, r.entries);
    QCOMPARE(r.list->currentIndex(), r.index);
    const QString shown = r.index < 0 ? r.list->placeholderText() : r.list->currentText();
    QCOMPARE(shown, QString::fromLatin1(r.shown));
    QVERIFY(!r.list->isEditable());
  }
}

// Before any showing: the controls as the presenter starts them.
void Form4WindowTest::valueFieldsAndSpinners() {
  SettingsWindow w;
  TForm4& f = w.f;
  struct Row {
    QLineEdit* field;
    UpDown* spinner;
    int min, max;
  };
  // Maximums at creation follow the start units meter, fpm and Celsius.
  const Row rows[] = {
      {f.control<QLineEdit>("Edit2"), f.control<UpDown>("UpDown1"), 0, 45},   {f.control<QLineEdit>("Edit3"), f.control<UpDown>("UpDown2"), 0, 45},  {f.control<QLineEdit>("Edit4"), f.control<UpDown>("UpDown3"), 0, 80},
      {f.control<QLineEdit>("Edit5"), f.control<UpDown>("UpDown4"), 0, 80},   {f.control<QLineEdit>("Edit6"), f.control<UpDown>("UpDown5"), 0, 70},  {f.control<QLineEdit>("Edit1"), f.control<UpDown>("UpDown6"), 0, 222},
      {f.control<QLineEdit>("Edit7"), f.control<UpDown>("UpDown7"), 12, 60},  {f.control<QLineEdit>("Edit8"), f.control<UpDown>("UpDown8"), 2, 80},  {f.control<QLineEdit>("Edit9"), f.control<UpDown>("UpDown9"), 2, 80},
  };
  int n = 0;
  for (const Row& r : rows) {
    QVERIFY(r.field->isReadOnly());
    QCOMPARE(r.field->text(), QStringLiteral("0"));
    QCOMPARE(r.spinner->minimum(), r.min);
    QCOMPARE(r.spinner->maximum(), r.max);
    QCOMPARE(r.spinner->position(), -1);
    ++n;
    QCOMPARE(f.spinner(updown_field(n)), r.spinner);
    QCOMPARE(f.value_field(updown_field(n)), r.field);
    // The spinner stands right beside its field.
    QCOMPARE(r.spinner->parentWidget(), r.field->parentWidget());
    QCOMPARE(r.spinner->geometry().left(), r.field->geometry().right() + 1);
    QCOMPARE(r.spinner->geometry().top(), r.field->geometry().top());
  }
}

void Form4WindowTest::codeFieldsTakeFourDigits() {
  SettingsWindow w;
  TForm4& f = w.f;
  const std::array<QLineEdit*, 6> fields = {f.control<QLineEdit>("Edit10"), f.control<QLineEdit>("Edit11"), f.control<QLineEdit>("Edit12"),
                                            f.control<QLineEdit>("Edit13"), f.control<QLineEdit>("Edit14"), f.control<QLineEdit>("Edit15")};
  for (size_t i = 0; i < fields.size(); ++i) QCOMPARE(f.code_field(F_top1 + int(i)), fields[i]);
  for (QLineEdit* e : fields) {
    QCOMPARE(e->text(), QStringLiteral("0000"));
    QCOMPARE(TForm4::font_colour(e), QColor(0, 0, 0));
    QCOMPARE(e->maxLength(), 4);
    QVERIFY(!e->isReadOnly());
  }
  // The window is not shown: nothing reaches any port whatever is typed.
  struct Case {
    const char* typed;
    const char* result;
  };
  const Case cases[] = {
      {"12", "12"}, {"0120", "0120"}, {"12345", "1234"}, {"1a2-b3 4", "1234"}, {"x", ""}};
  for (const Case& c : cases) {
    f.control<QLineEdit>("Edit10")->clear();
    QTest::keyClicks(f.control<QLineEdit>("Edit10"), QString::fromLatin1(c.typed));
    QCOMPARE(f.control<QLineEdit>("Edit10")->text(), QString::fromLatin1(c.result));
  }
  QCOMPARE(w.env.world.backend.opens(), 0);
}

void Form4WindowTest::buttonsInOrder() {
  SettingsWindow w;
  TForm4& f = w.f;
  const std::vector<std::pair<QPushButton*, QString>> buttons = {
      {f.control<QPushButton>("Button6"), "Set Imperial defaults"}, {f.control<QPushButton>("Button2"), "Set Metric defaults"},
      {f.control<QPushButton>("Button5"), "Upload Settings"},       {f.control<QPushButton>("Button4"), "LoadFromFile"},
      {f.control<QPushButton>("Button3"), "SaveToFile"},            {f.control<QPushButton>("Button1"), "Close"}};
  int last_bottom = -1;
  for (const auto& [b, text] : buttons) {
    QCOMPARE(b->text(), text);
    QVERIFY(b->geometry().top() > last_bottom);
    QCOMPARE(b->geometry().left(), f.control<QPushButton>("Button6")->geometry().left());
    last_bottom = b->geometry().bottom();
  }
}

// Every text fits its control and every control its group or the window.
void Form4WindowTest::nothingCutOff() {
  SettingsWindow w;
  TForm4& f = w.f;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  const QRect client(0, 0, 647, 533);
  for (QWidget* w : f.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    QWidget* parent = w->parentWidget();
    const QRect inside = parent == &f ? client : parent->rect();
    QVERIFY2(inside.contains(w->geometry()), qPrintable(w->objectName()));
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w))
      QVERIFY2(fm.horizontalAdvance(l->text()) <= l->width(), qPrintable(l->objectName()));
    if (auto* b = qobject_cast<QPushButton*>(w))
      QVERIFY2(fm.horizontalAdvance(b->text()) + 8 <= b->width(), qPrintable(b->objectName()));
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i)
        QVERIFY2(fm.horizontalAdvance(c->itemText(i)) + 24 <= c->width(),
                 qPrintable(c->objectName()));
    }
  }
  // The widest texts the value fields show.
  const QFontMetrics fm(f.control<QLineEdit>("Edit2")->font());
  for (const char* text : {"-400 ft", "3300 ft", "2000 fpm", "10.0 mps", "302 F", "WGS1984",
                           "6.0 sec"})
    QVERIFY(fm.horizontalAdvance(QString::fromLatin1(text)) + 6 <= f.control<QLineEdit>("Edit2")->width());
}

void Form4WindowTest::spinnerUserSteps_data() {
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("delta");
  QTest::addColumn<int>("proposed");
  QTest::newRow("up inside") << 0 << 37 << 10 << 1 << 11;
  QTest::newRow("down inside") << 0 << 37 << 10 << -1 << 9;
  QTest::newRow("up at maximum proposes past it") << 0 << 37 << 37 << 1 << 38;
  QTest::newRow("down at minimum proposes below it") << 0 << 37 << 0 << -1 << -1;
  QTest::newRow("down at minimum 12") << 12 << 60 << 12 << -1 << 11;
  QTest::newRow("up from the start position") << 2 << 80 << -1 << 1 << 0;
}

// A click on an arrow, or an arrow key, hands position +-1 to the handler,
// unclamped; the spinner shows only what it is told.
void Form4WindowTest::spinnerUserSteps() {
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(int, position);
  QFETCH(int, delta);
  QFETCH(int, proposed);
  UpDown s;
  s.resize(17, 21);
  s.showState(min, max, position);
  std::vector<int> seen;
  s.setHandler([&](int p) { seen.push_back(p); });
  s.show();
  QTest::mouseClick(delta > 0 ? s.upButton() : s.downButton(), Qt::LeftButton);
  QTest::keyClick(&s, delta > 0 ? Qt::Key_Up : Qt::Key_Down);
  QCOMPARE(seen, (std::vector<int>{proposed, proposed}));
  QCOMPARE(s.position(), position);
  QCOMPARE(s.minimum(), min);
  QCOMPARE(s.maximum(), max);
}

QTEST_MAIN(Form4WindowTest)
#include "form4_test.moc"
