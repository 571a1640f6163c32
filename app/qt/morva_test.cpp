// Whole updates from the Update button to the result indicator, with the
// morva worker thread driving the window through its synchronised calls,
// against the in-process instrument; closing the window meanwhile.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "app/qt/form1.h"
#include "app/qt/test_support.h"
#include "app/qt/widgets.h"
#include "forms/form1.h"

using namespace mrx;
using namespace mrx::test;

namespace {

// Records the log's last line each time Update becomes enabled.
class EnableWatch : public QObject {
 public:
  EnableWatch(TForm1& f) : f_(f) { f.Button5->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange && f_.Button5->isEnabled()) {
      const QStringList log = f_.log_lines();
      enabled_after.append(log.isEmpty() ? QString() : log.back());
    }
    return false;
  }
  QStringList enabled_after;

 private:
  TForm1& f_;
};

void wait_done(TForm1& f) {
  QTRY_VERIFY_WITH_TIMEOUT(f.presenter().running_updates() == 0, 60000);
}

}  // namespace

class MorvaTest : public QObject {
  Q_OBJECT
 private slots:
  void successfulUpdate();
  void failedUpdate();
  void closeDuringUpdateAsks();
};

void MorvaTest::successfulUpdate() {
  WorkDir wd;
  TestEnv env;
  plug_instrument(env);
  TForm1 f(env);
  f.show();
  QCOMPARE(f.presenter().selport, std::string("SIM"));
  QVERIFY(f.Button5->isEnabled());
  const std::vector<std::string> lines = make_loadfile(25);
  const QString path = qpath(wd.file("loadfile/app.srec"));
  QVERIFY(write_lines(wd.file("loadfile/app.srec"), lines));
  f.presenter().ShapeFail();  // a previous result: the update hides it first
  EnableWatch watch(f);
  const int scans_before = env.registry_opens;

  env.file_answers = {path};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QCOMPARE(f.presenter().running_updates(), 1);
  // The four controls are disabled and the commands that share the link,
  // the loadfile pane or the loadfile are too.
  QVERIFY(!f.Button1->isEnabled() && !f.Button2->isEnabled() && !f.Button5->isEnabled() &&
          !f.ComboBox1->isEnabled());
  QVERIFY(!f.Import1->isEnabled() && !f.CreateS01->isEnabled() && !f.Setup1->isEnabled());
  QVERIFY(f.Report1->isEnabled());
  QCOMPARE(f.presenter().loadfile, path.toStdString());
  wait_done(f);

  const QStringList log = f.log_lines();
  QVERIFY2(log.size() >= 24, qPrintable(log.join(QLatin1Char('\n'))));
  QCOMPARE(log[0], QStringLiteral("loadfile: ") + path);
  QCOMPARE(log[1], QStringLiteral("rec_cnt: %1").arg(lines.size()));
  QVERIFY(log.contains(QStringLiteral("programming done")));
  QVERIFY(log.contains(QStringLiteral("crc_compare ok")));
  QVERIFY(log.contains(QStringLiteral("serial number: MRX5-020417")));
  const std::string report = wd.file("report/fwupdate_2024_03_07_09_05_03.txt");
  QCOMPARE(log[log.size() - 3], QStringLiteral("done: update successful"));
  QCOMPARE(log[log.size() - 2], QStringLiteral("date: UTC 2024-03-07 09:05:03"));
  QCOMPARE(log[log.size() - 1], QStringLiteral("report: ") + qpath(report));
  QCOMPARE(qlines(read_lines(report)), log);

  QVERIFY(f.Shape1->isVisible());
  QCOMPARE(f.Shape1->fill(), QColor(0, 255, 0));
  QCOMPARE(f.Shape1->border(), QColor(0, 128, 0));
  QVERIFY(all_controls_enabled(f));
  QTRY_VERIFY(f.Import1->isEnabled() && f.CreateS01->isEnabled() && f.Setup1->isEnabled());
  QCOMPARE(f.ProgressBar1->maximum(), static_cast<int>(lines.size()));
  QCOMPARE(f.ProgressBar1->value(), 0);

  // The instrument was programmed with the loadfile's records.
  QCOMPARE(env.world.dev.records_acknowledged(), lines.size() - 2);
  QCOMPARE(env.world.dev.flash_at(0x08020000u), static_cast<uint8_t>(5));
  // The rescans after the restarts ran on the window and none of them
  // enabled Update: it came back once, with the success line.
  QVERIFY(env.registry_opens - scans_before >= 3);
  QCOMPARE(watch.enabled_after, QStringList{QStringLiteral("done: update successful")});
  QVERIFY(env.errors.empty());
  QVERIFY(env.messages.empty());
}

void MorvaTest::failedUpdate() {
  WorkDir wd;
  InstrumentOptions options;
  options.faults.refuse_erase = 7;
  TestEnv env(options);
  plug_instrument(env);
  TForm1 f(env);
  f.show();
  const std::vector<std::string> lines = make_loadfile(12);
  const QString path = qpath(wd.file("loadfile/app.srec"));
  QVERIFY(write_lines(wd.file("loadfile/app.srec"), lines));
  EnableWatch watch(f);

  env.file_answers = {path};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  wait_done(f);

  const QStringList log = f.log_lines();
  QVERIFY2(log.contains(QStringLiteral("failed erase flash")),
           qPrintable(log.join(QLatin1Char('\n'))));
  QCOMPARE(log.back(), QStringLiteral("done: update failed"));
  QVERIFY(f.Shape1->isVisible());
  QCOMPARE(f.Shape1->fill(), QColor(255, 0, 0));
  QCOMPARE(f.Shape1->border(), QColor(128, 0, 0));
  QVERIFY(all_controls_enabled(f));
  QTRY_VERIFY(f.Import1->isEnabled() && f.CreateS01->isEnabled());
  QCOMPARE(f.ProgressBar1->value(), 0);
  QCOMPARE(QDir(qpath(wd.file("report"))).entryList(QDir::Files), QStringList{});
  QCOMPARE(watch.enabled_after, QStringList{QStringLiteral("failed erase flash")});

  // A second update on the same window works once the fault is gone.
  env.world.dev.faults().refuse_erase = -1;
  env.file_answers = {path};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  wait_done(f);
  QCOMPARE(f.log_lines()[f.log_lines().size() - 3], QStringLiteral("done: update successful"));
  QCOMPARE(f.Shape1->fill(), QColor(0, 255, 0));
}

void MorvaTest::closeDuringUpdateAsks() {
  WorkDir wd;
  TestEnv env;
  plug_instrument(env);
  TForm1 f(env);
  f.show();
  const QString path = qpath(wd.file("loadfile/app.srec"));
  QVERIFY(write_lines(wd.file("loadfile/app.srec"), make_loadfile(5)));
  env.gate.close_gate();
  env.file_answers = {path};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QTRY_COMPARE(env.gate.waiting(), 1);  // the worker is held opening the port

  env.yes_no_answers = {false};
  QVERIFY(!f.close());
  QVERIFY(f.isVisible());
  QVERIFY(!f.presenter().update_abandoned());
  QCOMPARE(env.questions.size(), size_t{1});
  QVERIFY(env.questions[0].second.contains(QStringLiteral("bootloader")));

  env.yes_no_answers = {true};
  QVERIFY(f.close());
  QVERIFY(!f.isVisible());
  QVERIFY(f.presenter().update_abandoned());

  // Let the held worker run to its end before the window goes away.
  env.gate.release();
  wait_done(f);
  // Closing without an update running asks nothing.
  f.show();
  QVERIFY(f.close());
  QCOMPARE(env.questions.size(), size_t{2});
}

QTEST_MAIN(MorvaTest)
#include "morva_test.moc"
