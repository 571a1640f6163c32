// The settings window against the in-process instrument: the open sequence,
// user steps, list picks and typing on the real widgets, and the exact lines
// that reach the instrument; closing, showing again, no port, the files.
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

#include "app/qt/form1.h"
#include "app/qt/form4_fixture.h"
#include "settings/settings_file.h"

using namespace mrx;
using namespace mrx::test;

namespace {

constexpr double kFoot = 0.3048;
constexpr double kFpm = 0.00508;

using Lines = std::vector<std::string>;
using Setup = std::function<void(SimSettings&)>;

InstrumentOptions with_settings(const Setup& setup) {
  InstrumentOptions o;
  if (setup) setup(o.settings);
  return o;
}

// The upload's 24 gets, with the echoes of an imperial-defaults instrument
// into a window that has never been shown.
const Lines kFirstUploadImperial = {
    "md mach",   "gu alt",    "gu roc",       "gu bar",       "gu temp",   "gu sog",
    "ga alth",   "sa alth -400", "ga altl",   "sa altl -400", "ga clmb",   "sa clmb 0",
    "ga desc",   "sa desc 0", "ga topt",      "sa topt 176",  "gf aut",    "gf frs",
    "gf aof",    "gf dat",    "sf dat 0",     "gv resp",      "sv resp 1.2", "gv audio",
    "gv clmbt",  "sv clmb 50", "gv desct",    "sv desc 50",   "gt top 1",  "st top 1 2",
    "gt top 2",  "gt top 3",  "gt top 4",     "gt amb 1",     "st amb 1 1", "gt amb 2",
    "st amb 2 2"};

const Lines kGets = {"gu alt",   "gu roc",   "gu bar",   "gu temp",  "gu sog",   "ga alth",
                     "ga altl",  "ga clmb",  "ga desc",  "ga topt",  "gf aut",   "gf frs",
                     "gf aof",   "gf dat",   "gv resp",  "gv audio", "gv clmbt", "gv desct",
                     "gt top 1", "gt top 2", "gt top 3", "gt top 4", "gt amb 1", "gt amb 2"};

Lines with_mode(Lines gets) {
  gets.insert(gets.begin(), "md mach");
  return gets;
}

QString write_text(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  f.write(text);
  return path;
}

}  // namespace

Q_DECLARE_METATYPE(Setup)

class Form4EditTest : public QObject {
  Q_OBJECT
 private slots:
  void openSequenceUploadsAndEchoes();
  void showingAgainKeepsEverything();
  void closingClosesThePort();
  void spinnerSteps_data();
  void spinnerSteps();
  void unitSwitches_data();
  void unitSwitches();
  void pickingTheEntryInEffectSendsNothing();
  void optionPicks();
  void codeFieldTyping_data();
  void codeFieldTyping();
  void defaultsButtons_data();
  void defaultsButtons();
  void noPort();
  void waitCursorWhileCommandsRun();
  void saveThenLoadIntoOtherInstrument();
  void loadRefusesABadFile_data();
  void loadRefusesABadFile();
  void loadShowsDifferences();
  void loadWithoutPortRefuses();
  void loadFromAnotherInstrumentAsks();
  void setupFromTheUpdateWindow_data();
  void setupFromTheUpdateWindow();
};

void Form4EditTest::openSequenceUploadsAndEchoes() {
  SettingsWindow w;
  w.f.show();
  QCOMPARE(w.sent(), kFirstUploadImperial);
  QCOMPARE(w.f.status_text(), QStringLiteral("com ok mode ok"));
  // The controls show what was read, ranges in the units read.
  QCOMPARE(w.f.control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("feet"));
  QCOMPARE(w.f.control<QComboBox>("ComboBox4")->currentText(), QStringLiteral("fahr"));
  QCOMPARE(w.f.control<QComboBox>("ComboBox12")->currentText(), QStringLiteral("lap/C"));
  QCOMPARE(w.f.control<QComboBox>("ComboBox6")->currentText(), QStringLiteral("off"));
  QCOMPARE(w.f.control<QComboBox>("ComboBox6")->currentIndex(), 0);
  const std::pair<QLineEdit*, const char*> texts[] = {
      {w.f.control<QLineEdit>("Edit2"), "off"},     {w.f.control<QLineEdit>("Edit4"), "off"},    {w.f.control<QLineEdit>("Edit6"), "off"},
      {w.f.control<QLineEdit>("Edit1"), "WGS1984"}, {w.f.control<QLineEdit>("Edit7"), "1.2 sec"}, {w.f.control<QLineEdit>("Edit8"), "50 fpm"},
      {w.f.control<QLineEdit>("Edit10"), "0002"},   {w.f.control<QLineEdit>("Edit11"), "0000"},  {w.f.control<QLineEdit>("Edit15"), "0002"}};
  for (const auto& [e, t] : texts) QCOMPARE(e->text(), QString::fromLatin1(t));
  QCOMPARE(w.f.control<UpDown>("UpDown1")->maximum(), 37);
  QCOMPARE(w.f.control<UpDown>("UpDown3")->maximum(), 80);
  QCOMPARE(w.f.control<UpDown>("UpDown5")->maximum(), 126);
  QCOMPARE(w.f.control<UpDown>("UpDown8")->position(), 2);
  QCOMPARE(TForm4::font_colour(w.f.control<QLineEdit>("Edit10")), QColor(0, 128, 0));
  QCOMPARE(TForm4::font_colour(w.f.control<QLineEdit>("Edit11")), QColor(0, 0, 0));
}

// Selections, positions, ranges and texts persist: the second showing's
// upload finds every control as the instrument holds it and sends only gets.
void Form4EditTest::showingAgainKeepsEverything() {
  SettingsWindow w;
  w.open();
  click_up(w.f.control<UpDown>("UpDown1"));
  pick(w.f.control<QComboBox>("ComboBox2"), 1);
  type_over(w.f.control<QLineEdit>("Edit12"), QStringLiteral("4711"));
  const QString alth = w.f.control<QLineEdit>("Edit2")->text(), clmbt = w.f.control<QLineEdit>("Edit8")->text();
  QCOMPARE(alth, QStringLiteral("-300 ft"));
  QCOMPARE(clmbt, QStringLiteral("0.2 mps"));
  QTest::mouseClick(w.f.control<QPushButton>("Button1"), Qt::LeftButton);
  QVERIFY(!w.f.isVisible());
  w.sent();

  w.f.show();
  QCOMPARE(w.sent(), with_mode(kGets));
  QCOMPARE(w.f.control<QLineEdit>("Edit2")->text(), alth);
  QCOMPARE(w.f.control<QLineEdit>("Edit8")->text(), clmbt);
  QCOMPARE(w.f.control<QComboBox>("ComboBox2")->currentText(), QStringLiteral("mps"));
  QCOMPARE(w.f.control<UpDown>("UpDown3")->maximum(), 100);
  QCOMPARE(w.f.control<QLineEdit>("Edit12")->text(), QStringLiteral("4711"));
}

void Form4EditTest::closingClosesThePort() {
  // Close, Escape and the window's close box all run FormClose.
  for (const char* how : {"Close", "Escape", "close box"}) {
    SettingsWindow w;
    w.open();
    QCOMPARE(w.env.world.backend.open_handles(), 1);
    const QString h = QString::fromLatin1(how);
    if (h == "Close")
      QTest::mouseClick(w.f.control<QPushButton>("Button1"), Qt::LeftButton);
    else if (h == "Escape")
      QTest::keyClick(&w.f, Qt::Key_Escape);
    else
      w.f.close();
    QVERIFY2(!w.f.isVisible(), how);
    QVERIFY2(w.env.world.backend.open_handles() == 0, how);
    QCOMPARE(w.sent(), Lines{});
  }
}

void Form4EditTest::spinnerSteps_data() {
  QTest::addColumn<Setup>("setup");
  QTest::addColumn<int>("spinner");
  QTest::addColumn<int>("delta");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::addColumn<Lines>("sent");
  const Setup none;
  QTest::newRow("ALTH up from off in feet")
      << none << 1 << 1 << "off" << "-300 ft" << Lines{"sa alth -300"};
  QTest::newRow("ALTH down from -300 ft to off")
      << Setup([](SimSettings& s) { s.alth_m = -300 * kFoot; }) << 1 << -1 << "-300 ft"
      << "off" << Lines{"sa alth -400"};
  QTest::newRow("ALTH up at 3300 ft is clamped and sent again")
      << Setup([](SimSettings& s) { s.alth_m = 3300 * kFoot; }) << 1 << 1 << "3300 ft"
      << "3300 ft" << Lines{"sa alth 3300"};
  QTest::newRow("ALTL down at off in metres")
      << Setup([](SimSettings& s) { s.alt = 1; }) << 2 << -1 << "off" << "off"
      << Lines{"sa altl -125"};
  QTest::newRow("CLMB in mps to 2.5, altitude in feet")
      << Setup([](SimSettings& s) { s.roc = 1, s.clmb_mps = 2.4; }) << 3 << 1 << "2.4 mps"
      << "2.5 mps" << Lines{"sa clmb 2.5"};
  QTest::newRow("CLMB in mps to 2.5, altitude in metres")
      << Setup([](SimSettings& s) { s.alt = 1, s.roc = 1, s.clmb_mps = 2.6; }) << 3 << -1
      << "2.6 mps" << "2.5 mps" << Lines{"sa clmb 2.5"};
  QTest::newRow("DESC in fpm")
      << Setup([](SimSettings& s) { s.desc_mps = 100 * kFpm; }) << 4 << 1 << "100 fpm"
      << "125 fpm" << Lines{"sa desc 125"};
  QTest::newRow("TOPT up from off in Fahrenheit")
      << none << 5 << 1 << "off" << "177 F" << Lines{"sa topt 177"};
  QTest::newRow("DAT down at 0 stays WGS1984")
      << none << 6 << -1 << "WGS1984" << "WGS1984" << Lines{"sf dat 0"};
  QTest::newRow("DAT up from 0") << none << 6 << 1 << "WGS1984" << "1" << Lines{"sf dat 1"};
  QTest::newRow("RESP cannot go below 1.2 sec")
      << none << 7 << -1 << "1.2 sec" << "1.2 sec" << Lines{"sv resp 1.2"};
  QTest::newRow("CLMBT cannot go below 50 fpm")
      << none << 8 << -1 << "50 fpm" << "50 fpm" << Lines{"sv clmb 50"};
  QTest::newRow("DESCT up in mps")
      << Setup([](SimSettings& s) { s.roc = 1; }) << 9 << 1 << "0.3 mps" << "0.4 mps"
      << Lines{"sv desc 0.4"};
}

void Form4EditTest::spinnerSteps() {
  QFETCH(Setup, setup);
  QFETCH(int, spinner);
  QFETCH(int, delta);
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(Lines, sent);
  SettingsWindow w(with_settings(setup));
  w.open();
  UpDown* s = w.f.spinner(updown_field(spinner));
  QLineEdit* field = w.f.value_field(updown_field(spinner));
  QCOMPARE(field->text(), before);
  if (delta > 0)
    click_up(s);
  else
    click_down(s);
  QCOMPARE(field->text(), after);
  QCOMPARE(w.sent(), sent);
  QCOMPARE(w.f.status_text(), QStringLiteral("ok"));
  // The position the spinner shows stays within its range.
  QVERIFY(s->position() >= s->minimum() && s->position() <= s->maximum());
}

void Form4EditTest::unitSwitches_data() {
  QTest::addColumn<Setup>("setup");
  QTest::addColumn<int>("field");
  QTest::addColumn<int>("entry");
  QTest::addColumn<int>("spinner");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<Lines>("sent");
  QTest::newRow("ALT to meter with ALTH at 1000 ft")
      << Setup([](SimSettings& s) { s.alth_m = 1000 * kFoot; }) << int(F_alt) << 1 << 1
      << "1000 ft" << "300 m" << 45
      << Lines{"su alt meter", "sa alth 300", "sa alth 300", "sa altl -125"};
  QTest::newRow("ALT to feet with ALTH at 1000 m")
      << Setup([](SimSettings& s) { s.alt = 1, s.alth_m = 1000; }) << int(F_alt) << 0 << 1
      << "1000 m" << "3300 ft" << 37
      << Lines{"su alt feet", "sa alth 3300", "sa alth 3300", "sa altl -400"};
  QTest::newRow("ALT to feet with ALTL at -50 m")
      << Setup([](SimSettings& s) { s.alt = 1, s.altl_m = -50; }) << int(F_alt) << 0 << 2
      << "-50 m" << "-200 ft" << 37
      << Lines{"su alt feet", "sa altl -200", "sa alth -400", "sa altl -200"};
  QTest::newRow("ROC to mps with CLMB at 100 fpm")
      << Setup([](SimSettings& s) { s.clmb_mps = 100 * kFpm; }) << int(F_roc) << 1 << 3
      << "100 fpm" << "0.5 mps" << 100
      << Lines{"su roc mps", "sa clmb 0.5", "sa clmb 0.5", "sa desc 0.0", "sv clmb 0.2",
               "sv desc 0.2"};
  QTest::newRow("TEMP to cent with TOPT at 212 F")
      << Setup([](SimSettings& s) { s.topt_c = 100; }) << int(F_temp) << 1 << 5 << "212 F"
      << "100 C" << 70 << Lines{"su temp cent", "sa topt 100", "sa topt 100"};
  QTest::newRow("TEMP to cent with TOPT at 177 F keeps position 1")
      << Setup([](SimSettings& s) { s.topt_c = (177 - 32) / 1.8; }) << int(F_temp) << 1 << 5
      << "177 F" << "81 C" << 70 << Lines{"su temp cent", "sa topt 81"};
  QTest::newRow("TEMP to fahr with TOPT at 150 C")
      << Setup([](SimSettings& s) { s.temp = 1, s.topt_c = 150; }) << int(F_temp) << 0 << 5
      << "150 C" << "302 F" << 126 << Lines{"su temp fahr", "sa topt 302", "sa topt 302"};
  QTest::newRow("BAR to hPa moves nothing")
      << Setup() << int(F_bar) << 1 << 1 << "off" << "off" << 37 << Lines{"su bar hpa"};
  QTest::newRow("SOG to mph")
      << Setup() << int(F_sog) << 3 << 1 << "off" << "off" << 37 << Lines{"su sog mph"};
}

void Form4EditTest::unitSwitches() {
  QFETCH(Setup, setup);
  QFETCH(int, field);
  QFETCH(int, entry);
  QFETCH(int, spinner);
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(int, maximum);
  QFETCH(Lines, sent);
  SettingsWindow w(with_settings(setup));
  w.open();
  const int moved = updown_field(spinner);
  QCOMPARE(w.f.value_field(moved)->text(), before);
  pick(w.f.list(field), entry);
  QCOMPARE(w.f.list(field)->currentIndex(), entry);
  QCOMPARE(w.f.value_field(moved)->text(), after);
  QCOMPARE(w.f.spinner(moved)->maximum(), maximum);
  QCOMPARE(w.sent(), sent);
  QCOMPARE(w.f.status_text(), QStringLiteral("ok"));
  // The instrument holds what the window shows: showing it again reads the
  // same and echoes nothing.
  QTest::mouseClick(w.f.control<QPushButton>("Button1"), Qt::LeftButton);
  w.f.show();
  QCOMPARE(w.f.value_field(moved)->text(), after);
  QCOMPARE(w.sent(), with_mode(kGets));
}

void Form4EditTest::pickingTheEntryInEffectSendsNothing() {
  SettingsWindow w;
  w.open();
  for (int f : {F_alt, F_roc, F_bar, F_temp, F_sog, F_aut, F_frs, F_aof, F_audio}) {
    QComboBox* c = w.f.list(f);
    pick(c, c->currentIndex());
    QVERIFY2(w.sent().empty(), field_name(f));
  }
  // An upload that changes a unit: picking the previous entry switches back.
  w.env.world.dev.settings().alt = 1;
  QTest::mouseClick(w.f.control<QPushButton>("Button5"), Qt::LeftButton);
  QCOMPARE(w.f.control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("meter"));
  QCOMPARE(w.f.status_text(), QStringLiteral("Done"));
  w.sent();
  pick(w.f.control<QComboBox>("ComboBox1"), 0);
  QCOMPARE(w.sent(), (Lines{"su alt feet", "sa alth -400", "sa altl -400"}));
  QCOMPARE(w.env.world.dev.settings().alt, 0);
}

void Form4EditTest::optionPicks() {
  SettingsWindow w;
  w.open();
  struct Pick {
    QComboBox* list;
    int entry;
    const char* line;
  };
  const Pick picks[] = {{w.f.control<QComboBox>("ComboBox11"), 1, "sf aut static"}, {w.f.control<QComboBox>("ComboBox12"), 3, "sf frs toffc"},
                        {w.f.control<QComboBox>("ComboBox12"), 4, "sf frs lapc"},   {w.f.control<QComboBox>("ComboBox13"), 0, "sf aof off"},
                        {w.f.control<QComboBox>("ComboBox6"), 1, "sv audio on"},    {w.f.control<QComboBox>("ComboBox11"), 0, "sf aut off"}};
  for (const Pick& p : picks) {
    pick(p.list, p.entry);
    QCOMPARE(w.sent(), Lines{p.line});
    QCOMPARE(w.f.status_text(), QStringLiteral("ok"));
  }
  const SimSettings& s = w.env.world.dev.settings();
  QCOMPARE(s.aut, 0);
  QCOMPARE(s.frs, 4);
  QCOMPARE(s.aof, 0);
  QCOMPARE(s.audio, 1);
}

void Form4EditTest::codeFieldTyping_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QColor>("colour");
  QTest::addColumn<Lines>("sent");
  const QColor red(255, 0, 0), green(0, 128, 0), black(0, 0, 0);
  QTest::newRow("two digits turn red, nothing sent") << 0 << "12" << "12" << red << Lines{};
  QTest::newRow("0120 turns green") << 0 << "0120" << "0120" << green << Lines{"st top 1 120"};
  QTest::newRow("0000 turns black and is sent") << 0 << "0000" << "0000" << black
                                                << Lines{"st top 1 0"};
  QTest::newRow("letters are not taken") << 3 << "9x8y7z6" << "9876" << green
                                         << Lines{"st top 4 9876"};
  QTest::newRow("a fifth digit is not taken") << 4 << "12345" << "1234" << green
                                              << Lines{"st amb 1 1234"};
  QTest::newRow("AMB2") << 5 << "0007" << "0007" << green << Lines{"st amb 2 7"};
}

void Form4EditTest::codeFieldTyping() {
  QFETCH(int, code);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  QFETCH(QColor, colour);
  QFETCH(Lines, sent);
  SettingsWindow w;
  w.open();
  QLineEdit* e = w.f.code_field(code_edit_field(10 + code));
  type_over(e, typed);
  QCOMPARE(e->text(), shown);
  QCOMPARE(TForm4::font_colour(e), colour);
  QCOMPARE(w.sent(), sent);
}

void Form4EditTest::defaultsButtons_data() {
  QTest::addColumn<bool>("imperial");
  QTest::newRow("Set Imperial defaults") << true;
  QTest::newRow("Set Metric defaults") << false;
}

void Form4EditTest::defaultsButtons() {
  QFETCH(bool, imperial);
  SettingsWindow w(with_settings(imperial ? Setup([](SimSettings& s) { s = metric_defaults(); })
                                          : Setup()));
  w.open();
  QTest::mouseClick(imperial ? w.f.control<QPushButton>("Button6") : w.f.control<QPushButton>("Button2"), Qt::LeftButton);
  const Lines sent = w.sent();
  QVERIFY(!sent.empty());
  QCOMPARE(sent.front(), std::string(imperial ? "sd imp" : "sd met"));
  QCOMPARE(w.f.control<QComboBox>("ComboBox1")->currentText(), QString::fromLatin1(imperial ? "feet" : "meter"));
  QCOMPARE(w.f.control<QComboBox>("ComboBox5")->currentText(), QString::fromLatin1(imperial ? "knot" : "kmh"));
  QCOMPARE(w.f.status_text(), QStringLiteral("Done"));
}

// Shown while selport is "0": the window opens, com fail mode none, nothing
// reaches any port then or later, the controls keep what they showed.
void Form4EditTest::noPort() {
  SettingsWindow w(with_settings([](SimSettings& s) { s.alth_m = 1000 * kFoot; }));
  w.open();
  QTest::mouseClick(w.f.control<QPushButton>("Button1"), Qt::LeftButton);
  const QString alth = w.f.control<QLineEdit>("Edit2")->text();
  const int opens = w.env.world.backend.opens();
  w.sent();

  w.selport = "0";
  w.f.show();
  QVERIFY(w.f.isVisible());
  QCOMPARE(w.f.status_text(), QStringLiteral("com fail mode none"));
  QCOMPARE(w.f.control<QLineEdit>("Edit2")->text(), alth);
  QCOMPARE(w.f.control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("feet"));
  // The user's choices still show; nothing is sent, the status is empty.
  click_up(w.f.control<UpDown>("UpDown1"));
  QCOMPARE(w.f.control<QLineEdit>("Edit2")->text(), QStringLiteral("1100 ft"));
  QCOMPARE(w.f.status_text(), QString());
  pick(w.f.control<QComboBox>("ComboBox1"), 1);
  QCOMPARE(w.f.control<QLineEdit>("Edit2")->text(), QStringLiteral("325 m"));
  type_over(w.f.control<QLineEdit>("Edit10"), QStringLiteral("1234"));
  QTest::mouseClick(w.f.control<QPushButton>("Button5"), Qt::LeftButton);
  QTest::mouseClick(w.f.control<QPushButton>("Button1"), Qt::LeftButton);
  QCOMPARE(w.sent(), Lines{});
  QCOMPARE(w.env.world.backend.opens(), opens);

  // A window first shown without a port ("0", or a selector emptied by the
  // user) keeps its start contents.
  for (const char* port : {"0", ""}) {
    SettingsWindow fresh({}, port);
    fresh.f.show();
    QCOMPARE(fresh.f.status_text(), QStringLiteral("com fail mode none"));
    QCOMPARE(fresh.f.control<QLineEdit>("Edit2")->text(), QStringLiteral("0"));
    QCOMPARE(fresh.f.control<QComboBox>("ComboBox4")->currentIndex(), -1);
    QCOMPARE(fresh.f.control<QComboBox>("ComboBox4")->placeholderText(), QStringLiteral("Fahr"));
    click_up(fresh.f.control<UpDown>("UpDown6"));
    QCOMPARE(fresh.f.control<QLineEdit>("Edit1")->text(), QStringLiteral("WGS1984"));
    QCOMPARE(fresh.env.world.backend.opens(), 0);
    QVERIFY(fresh.env.world.dev.received_lines().empty());
  }
}

void Form4EditTest::waitCursorWhileCommandsRun() {
  SettingsWindow w;
  std::vector<std::optional<Qt::CursorShape>> during;
  w.env.world.dev.set_observer([&](bool received, std::string_view) {
    const QCursor* c = QApplication::overrideCursor();
    if (received) during.push_back(c ? std::optional(c->shape()) : std::nullopt);
  });
  w.open();
  click_up(w.f.control<UpDown>("UpDown1"));
  pick(w.f.control<QComboBox>("ComboBox1"), 1);
  QVERIFY(during.size() > 25);
  for (const auto& shape : during) QCOMPARE(shape, std::optional(Qt::WaitCursor));
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Save from one instrument, load into another with other settings: the
// second then reads back what the first holds.
void Form4EditTest::saveThenLoadIntoOtherInstrument() {
  WorkDir wd;
  const QString path = QString::fromStdString(wd.file("pilot.json"));
  SettingsWindow a(with_settings([](SimSettings& s) {
    s.alt = 1;
    s.alth_m = 1000;
    s.altl_m = 300;
    s.clmb_mps = 2.5;
    s.topt_c = 100;
    s.frs = 3;
    s.dat = 17;
    s.resp_s = 2.3;
    s.top[1] = 73;
  }));
  a.open();
  a.env.file_answers = {path};
  QTest::mouseClick(a.f.control<QPushButton>("Button3"), Qt::LeftButton);
  QCOMPARE(a.env.dialogs.back().title, QString::fromStdString(a.f.presenter().SaveDialog1.title));
  QVERIFY(a.env.errors.empty());
  QCOMPARE(a.f.status_text(), QStringLiteral("saved ") + path);
  QCOMPARE(a.sent(), (Lines{"sn", "vr"}));
  SettingsFile file;
  std::string error;
  QVERIFY2(read_settings_file(path.toStdString(), file, error), error.c_str());
  QCOMPARE(file.sn, std::string("MRX5-020417"));
  QCOMPARE(file.values, a.f.presenter().values());

  SettingsWindow b(with_settings([](SimSettings& s) { s = metric_defaults(); s.alt = 0; }));
  b.open();
  b.env.file_answers = {path};
  QTest::mouseClick(b.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QVERIFY(b.env.errors.empty());
  QVERIFY(b.env.messages.empty());
  QCOMPARE(b.f.status_text(), QStringLiteral("loaded ") + path);
  QCOMPARE(b.f.presenter().values(), a.f.presenter().values());
  // The unit is set before the alarms in it, and the upload checks them.
  const Lines sent = b.sent();
  const auto at = [&](const char* line) {
    return std::find(sent.begin(), sent.end(), std::string(line)) - sent.begin();
  };
  QVERIFY(at("su alt meter") < at("sa alth 1000"));
  QVERIFY(at("sa alth 1000") < static_cast<std::ptrdiff_t>(sent.size()));
  QVERIFY(at("st top 2 73") < at("gu alt"));
  QCOMPARE(b.f.control<QLineEdit>("Edit2")->text(), QStringLiteral("1000 m"));
  QCOMPARE(b.f.control<QComboBox>("ComboBox12")->currentText(), QStringLiteral("toff/C"));
  QCOMPARE(b.f.control<QLineEdit>("Edit11")->text(), QStringLiteral("0073"));
  // Showing the window again reads the same.
  QTest::mouseClick(b.f.control<QPushButton>("Button1"), Qt::LeftButton);
  b.f.show();
  QCOMPARE(b.f.presenter().values(), a.f.presenter().values());
  QCOMPARE(b.sent(), with_mode(kGets));
}

void Form4EditTest::loadRefusesABadFile_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("named");
  QTest::newRow("not JSON") << QByteArray("{\"format\": \n") << "line";
  QTest::newRow("a setting off the grid")
      << QByteArray() << "alth";  // filled in the test from a good file
  QTest::newRow("an unknown keyword") << QByteArray() << "frs";
}

// A refused file: an error box naming what is wrong, nothing sent, nothing
// in the window changed.
void Form4EditTest::loadRefusesABadFile() {
  QFETCH(QByteArray, text);
  QFETCH(QString, named);
  WorkDir wd;
  SettingsWindow w;
  w.open();
  if (text.isEmpty()) {
    SettingsFile good;
    good.values = w.f.presenter().values();
    std::string json = settings_file_text(good);
    const auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = json.find(from);
      QVERIFY2(at != std::string::npos, from.c_str());
      json.replace(at, from.size(), to);
    };
    if (named == "alth") replace("\"alth\": \"off\"", "\"alth\": 350");
    if (named == "frs") replace("\"frs\": \"lapc\"", "\"frs\": \"lap/C\"");
    text = QByteArray::fromStdString(json);
  }
  const QString path = write_text(QString::fromStdString(wd.file("bad.json")), text);
  const QString status = w.f.status_text();
  w.env.file_answers = {path};
  QTest::mouseClick(w.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QCOMPARE(w.env.errors.size(), size_t{1});
  QVERIFY2(w.env.errors[0].contains(named), qPrintable(w.env.errors[0]));
  QCOMPARE(w.sent(), Lines{});
  QCOMPARE(w.f.status_text(), status);
}

void Form4EditTest::loadShowsDifferences() {
  WorkDir wd;
  const QString path = QString::fromStdString(wd.file("s.json"));
  SettingsWindow a(with_settings([](SimSettings& s) { s.alth_m = 1000 * kFoot; s.dat = 5; }));
  a.open();
  a.env.file_answers = {path};
  QTest::mouseClick(a.f.control<QPushButton>("Button3"), Qt::LeftButton);
  QVERIFY(a.env.errors.empty());

  InstrumentOptions stale;
  stale.faults.stale_settings = true;
  SettingsWindow b(stale);
  b.open();
  b.env.file_answers = {path};
  QTest::mouseClick(b.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QVERIFY(b.env.errors.empty());
  QCOMPARE(b.env.messages.size(), size_t{1});
  const QString text = b.env.messages[0].second;
  QVERIFY2(text.contains(QStringLiteral("alth: wanted 1000 ft")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("dat: wanted 5")), qPrintable(text));
  QVERIFY2(!text.contains(QStringLiteral("aut:")), qPrintable(text));
  QVERIFY(!b.f.status_text().startsWith(QStringLiteral("loaded")));
}

void Form4EditTest::loadWithoutPortRefuses() {
  WorkDir wd;
  const QString path = QString::fromStdString(wd.file("s.json"));
  SettingsWindow a;
  a.open();
  a.env.file_answers = {path};
  QTest::mouseClick(a.f.control<QPushButton>("Button3"), Qt::LeftButton);

  SettingsWindow b({}, "0");
  b.open();
  b.env.file_answers = {path};
  QTest::mouseClick(b.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QCOMPARE(b.env.errors.size(), size_t{1});
  QVERIFY(b.env.errors[0].contains(QStringLiteral("not open")));
  QCOMPARE(b.f.control<QLineEdit>("Edit2")->text(), QStringLiteral("0"));
  QCOMPARE(b.env.world.backend.opens(), 0);
  // A cancelled dialog does nothing at all.
  b.env.file_answers = {QString()};
  QTest::mouseClick(b.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QCOMPARE(b.env.errors.size(), size_t{1});
}

// A file saved from another instrument: the window asks first; No sends
// nothing, Yes loads it.
void Form4EditTest::loadFromAnotherInstrumentAsks() {
  WorkDir wd;
  const QString path = QString::fromStdString(wd.file("a.json"));
  SettingsWindow a(with_settings([](SimSettings& s) { s.top[0] = 4321; }));
  a.open();
  a.env.file_answers = {path};
  QTest::mouseClick(a.f.control<QPushButton>("Button3"), Qt::LeftButton);
  QVERIFY(a.env.errors.empty());

  InstrumentOptions other;
  other.serial_number = "MRX5-000001";
  SettingsWindow b(other);
  b.open();
  b.env.file_answers = {path};
  QTest::mouseClick(b.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QCOMPARE(b.env.questions.size(), size_t{1});
  QVERIFY2(b.env.questions[0].second.contains(QStringLiteral("\"MRX5-020417\"")),
           qPrintable(b.env.questions[0].second));
  QVERIFY(b.env.errors.empty());
  for (const std::string& line : b.sent()) QVERIFY2(line[0] != 's' || line == "sn", line.c_str());
  QCOMPARE(b.f.control<QLineEdit>("Edit10")->text(), QStringLiteral("0002"));

  b.env.file_answers = {path};
  b.env.yes_no_answers = {true};
  QTest::mouseClick(b.f.control<QPushButton>("Button4"), Qt::LeftButton);
  QCOMPARE(b.f.control<QLineEdit>("Edit10")->text(), QStringLiteral("4321"));
  QCOMPARE(b.f.status_text(), QStringLiteral("loaded ") + path);
}

void Form4EditTest::setupFromTheUpdateWindow_data() {
  QTest::addColumn<bool>("plugged");
  QTest::addColumn<QString>("status");
  QTest::newRow("the scan found the instrument") << true << "com ok mode ok";
  QTest::newRow("no port: selport 0") << false << "com fail mode none";
}

// Settings > Setup as the program wires it: the settings window made once
// after the update window, shown modally with the scan's selport.
void Form4EditTest::setupFromTheUpdateWindow() {
  QFETCH(bool, plugged);
  QFETCH(QString, status);
  WorkDir wd;
  TestEnv env;
  if (plugged) plug_instrument(env);
  TForm1 f1(env);
  TForm4 f4(env, f1.presenter().link(), f1.presenter().selport, &f1);
  f1.set_settings_window(&f4);
  f1.show();
  QCOMPARE(f1.presenter().selport, std::string(plugged ? "SIM" : "0"));
  QVERIFY(f1.Setup1->isEnabled());
  for (int showing = 0; showing < 2; ++showing) {
    QString seen;
    bool modal = false;
    QTimer::singleShot(0, &f4, [&] {
      seen = f4.status_text();
      modal = QApplication::activeModalWidget() == &f4;
      QTest::mouseClick(f4.control<QPushButton>("Button1"), Qt::LeftButton);
    });
    f1.Setup1->trigger();  // returns once the window is closed
    QCOMPARE(seen, status);
    QVERIFY(modal);
    QVERIFY(!f4.isVisible());
    QCOMPARE(env.world.backend.open_handles(), 0);
  }
  const auto& received = env.world.dev.received_lines();
  if (plugged) {
    QCOMPARE(std::count(received.begin(), received.end(), std::string("md mach")), 2);
  } else {
    QVERIFY(received.empty());
    QCOMPARE(env.world.backend.opens(), 0);
  }
}

QTEST_MAIN(Form4EditTest)
#include "form4_edit_test.moc"
