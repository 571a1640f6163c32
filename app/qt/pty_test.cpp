// A whole update from the Update button over a real pseudo-terminal, with
// mrxsim as the instrument, the platform serial backend and real time.
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "app/qt/form1.h"
#include "app/qt/test_support.h"
#include "app/qt/widgets.h"

using namespace mrx;
using namespace mrx::test;

namespace {

class PtyEnv : public TestEnv {
 public:
  SerialBackend& serial() override { return platform_serial_backend(); }
  Clock& clock() override { return real_clock(); }
};

QString mrxsim_path() {
  const QByteArray dir = qgetenv("MRX_BIN_DIR");
  return QString::fromLocal8Bit(dir.isEmpty() ? QByteArray(MRX_BIN_DIR) : dir) +
         QStringLiteral("/mrxsim");
}

}  // namespace

class PtyTest : public QObject {
  Q_OBJECT
 private slots:
  void updateOverPty();
};

void PtyTest::updateOverPty() {
  WorkDir wd;
  const QString link = wd.file("mrx5");
  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(mrxsim_path(), {QStringLiteral("--link"), link});
  QVERIFY2(sim.waitForStarted(5000), qPrintable(mrxsim_path()));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 10000);

  PtyEnv env;
  plug_instrument(env, link.toStdString());
  TForm1 f(env);
  f.show();
  QCOMPARE(f.selport, link.toStdString());
  QVERIFY(f.Button5->isEnabled());

  const std::vector<std::string> lines = make_loadfile(30);
  const QString path = wd.file("loadfile/app.srec");
  QVERIFY(write_lines(path, lines));
  env.file_answers = {path};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(f.running_updates() == 0, 120000);

  const QStringList log = f.log_lines();
  QVERIFY2(log.size() >= 3 && log[log.size() - 3] == QStringLiteral("done: update successful"),
           qPrintable(log.join(QLatin1Char('\n'))));
  QVERIFY(log.contains(QStringLiteral("crc_compare ok")));
  QVERIFY(log.contains(QStringLiteral("boot application")));
  const QString report = wd.file("report/fwupdate_2024_03_07_09_05_03.txt");
  QCOMPARE(read_lines(report), log);
  QCOMPARE(f.Shape1->fill(), QColor(0, 255, 0));
  QVERIFY(all_controls_enabled(f));

  sim.terminate();
  QVERIFY(sim.waitForFinished(5000));
}

QTEST_MAIN(PtyTest)
#include "pty_test.moc"
