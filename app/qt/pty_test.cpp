// Over a real pseudo-terminal, with mrxsim as the instrument, the platform
// serial backend and real time: a whole update from the Update button, and
// the settings window's editing.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <csignal>

#include "app/qt/form1.h"
#include "app/qt/form4_fixture.h"
#include "app/qt/test_support.h"
#include "app/qt/widgets.h"
#include "tests/support/mrxsim_process.h"

using namespace mrx;
using namespace mrx::test;

namespace {

class PtyEnv : public TestEnv {
 public:
  SerialBackend& serial() override { return platform_serial_backend(); }
  Clock& clock() override { return real_clock(); }
};

// The command lines mrxsim's trace shows it received.
std::vector<std::string> traced_commands(const std::string& err) {
  std::vector<std::string> out;
  const std::string mark = "mrxsim: < ";
  size_t at = 0;
  while ((at = err.find(mark, at)) != std::string::npos) {
    at += mark.size();
    const size_t end = err.find('\n', at);
    out.push_back(err.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

class PtyTest : public QObject {
  Q_OBJECT
 private slots:
  void updateOverPty();
  void settingsOverPty();
};

void PtyTest::updateOverPty() {
  WorkDir wd;
  const std::string link = wd.file("mrx5");
  MrxsimProcess sim({"--link", link}, wd.path());
  QVERIFY2(sim.started(), mrxsim_path().c_str());
  QVERIFY2(sim.wait_for_link(link), sim.err().c_str());

  PtyEnv env;
  plug_instrument(env, link);
  TForm1 f(env);
  f.show();
  QCOMPARE(f.presenter().selport, link);
  QVERIFY(f.Button5->isEnabled());

  const std::vector<std::string> lines = make_loadfile(30);
  QVERIFY(write_lines(wd.file("loadfile/app.srec"), lines));
  env.file_answers = {qpath(wd.file("loadfile/app.srec"))};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(f.presenter().running_updates() == 0, 120000);

  const QStringList log = f.log_lines();
  QVERIFY2(log.size() >= 3 && log[log.size() - 3] == QStringLiteral("done: update successful"),
           qPrintable(log.join(QLatin1Char('\n'))));
  QVERIFY(log.contains(QStringLiteral("crc_compare ok")));
  QVERIFY(log.contains(QStringLiteral("boot application")));
  QCOMPARE(qlines(read_lines(wd.file("report/fwupdate_2024_03_07_09_05_03.txt"))), log);
  QCOMPARE(f.Shape1->fill(), QColor(0, 255, 0));
  QVERIFY(all_controls_enabled(f));

  QCOMPARE(sim.stop(SIGTERM), 0);
}

void PtyTest::settingsOverPty() {
  WorkDir wd;
  const std::string link = wd.file("mrx5");
  MrxsimProcess sim({"--link", link, "--baud", "115200", "--trace"}, wd.path());
  QVERIFY2(sim.started(), mrxsim_path().c_str());
  QVERIFY2(sim.wait_for_link(link), sim.err().c_str());

  PtyEnv env;
  Link port(env.serial(), env.clock());
  TForm4 f(env, port, link);
  f.show();
  QCOMPARE(f.status_text(), QStringLiteral("com ok mode ok"));
  QCOMPARE(f.control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("feet"));
  QCOMPARE(f.control<QLineEdit>("Edit2")->text(), QStringLiteral("off"));
  click_up(f.control<UpDown>("UpDown1"));
  QCOMPARE(f.control<QLineEdit>("Edit2")->text(), QStringLiteral("-300 ft"));
  QCOMPARE(f.status_text(), QStringLiteral("ok"));
  pick(f.control<QComboBox>("ComboBox1"), 1);
  QCOMPARE(f.control<QLineEdit>("Edit2")->text(), QStringLiteral("-100 m"));
  type_over(f.control<QLineEdit>("Edit12"), QStringLiteral("0042"));
  QCOMPARE(TForm4::font_colour(f.control<QLineEdit>("Edit12")), QColor(0, 128, 0));
  QTest::mouseClick(f.control<QPushButton>("Button1"), Qt::LeftButton);
  QVERIFY(!port.is_open());

  // Shown again: the instrument holds what the window showed.
  f.show();
  QCOMPARE(f.status_text(), QStringLiteral("com ok mode ok"));
  QCOMPARE(f.control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("meter"));
  QCOMPARE(f.control<QLineEdit>("Edit2")->text(), QStringLiteral("-100 m"));
  QCOMPARE(f.control<QLineEdit>("Edit12")->text(), QStringLiteral("0042"));
  QTest::mouseClick(f.control<QPushButton>("Button1"), Qt::LeftButton);

  const std::vector<std::string> lines = traced_commands(sim.err());
  std::vector<size_t> shows;  // where each showing starts
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "md mach") shows.push_back(i);
  QCOMPARE(shows.size(), size_t{2});
  const size_t first = shows[0], second = shows[1];
  // The first showing: the upload with its echoes (37 lines), then the edits.
  const std::vector<std::string> edits(lines.begin() + static_cast<std::ptrdiff_t>(first + 37),
                                       lines.begin() + static_cast<std::ptrdiff_t>(second));
  // (-300 ft and -100 m share row 1: the move keeps the position, so the
  // alarm is sent once.)
  QCOMPARE(edits, (std::vector<std::string>{"sa alth -300", "su alt meter", "sa alth -100",
                                            "sa altl -125", "st top 3 42"}));
  // The second: the mode and the 24 gets, nothing echoed.
  QCOMPARE(lines.size() - second, size_t{25});
  QCOMPARE(lines.back(), std::string("gt amb 2"));
}

QTEST_MAIN(PtyTest)
#include "pty_test.moc"
