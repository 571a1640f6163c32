// A whole update from the Update button over a real pseudo-terminal, with
// mrxsim as the instrument, the platform serial backend and real time.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <csignal>

#include "app/qt/form1.h"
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

}  // namespace

class PtyTest : public QObject {
  Q_OBJECT
 private slots:
  void updateOverPty();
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

QTEST_MAIN(PtyTest)
#include "pty_test.moc"
