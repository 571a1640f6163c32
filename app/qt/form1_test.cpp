// The Qt view of the update window: built from the layout table, anchors on
// resize, the events reaching the presenter and what it shows reaching the
// widgets, the dialogs, printing. The behaviour itself is tested on the
// presenter (forms/form1_test.cpp).
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "app/qt/form1.h"
#include "app/qt/test_support.h"
#include "app/qt/widgets.h"
#include "forms/form1_layout.h"

using namespace mrx;
using namespace mrx::test;

namespace {

QByteArray file_bytes(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

QRect qrect(const Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT
 private slots:
  void windowBuiltFromTheLayout();
  void anchorsOnResize();
  void eventsReachThePresenter();
  void dialogsAndBoxesCarryTheTexts();
  void printReport();
};

void Form1Test::windowBuiltFromTheLayout() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  QCOMPARE(f.windowTitle(), QStringLiteral("MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)"));
  QCOMPARE(f.centralWidget()->size(), QSize(kForm1ClientWidth, kForm1ClientHeight));
  QCOMPARE(f.pos(), QPoint(0, 0));
  QCOMPARE(f.font().pixelSize(), 11);

  for (const Form1Item& item : form1_layout()) {
    QWidget* w = f.widget(item.control);
    QVERIFY2(w, item.name);
    QCOMPARE(w->objectName(), QString::fromLatin1(item.name));
    QCOMPARE(w->geometry(), qrect(item.design));
    QCOMPARE(w->toolTip(), QString::fromLatin1(item.hint));
    QCOMPARE(w->isVisible(), item.visible);
    if (auto* b = qobject_cast<QPushButton*>(w)) QCOMPARE(b->text(), QString::fromLatin1(item.caption));
  }
  QVERIFY(f.ComboBox1->isEditable());
  QVERIFY(f.RichEdit1->isReadOnly());
  QCOMPARE(f.RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);

  // Menus in order, with their entries and first states.
  const QList<QAction*> menus = f.menuBar()->actions();
  const std::vector<Form1MenuEntry>& entries = form1_menu();
  QCOMPARE(menus.size(), static_cast<qsizetype>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    QCOMPARE(menus[i]->text(), QString::fromLatin1(entries[i].menu));
    QCOMPARE(menus[i]->menu()->actions().size(), 1);
    QCOMPARE(menus[i]->menu()->actions()[0]->text(), QString::fromLatin1(entries[i].entry));
  }
  QVERIFY(f.Setup1->isEnabled() && f.Report1->isEnabled() && f.Import1->isEnabled() &&
          f.CreateS01->isEnabled());

  // Tab order: the chain from the log pane passes the controls in the
  // table's order (the selector's line edit stands for the selector).
  QList<QWidget*> order{f.RichEdit1, f.ProgressBar1, f.Button2, f.ComboBox1,
                        f.RichEdit2, f.Button5,      f.Button1};
  QList<QWidget*> chain;
  QWidget* w = f.RichEdit1;
  for (int guard = 0; guard < 200 && chain.size() < order.size(); ++guard) {
    QWidget* c = w->parentWidget() == f.ComboBox1 ? f.ComboBox1 : w;
    if (order.contains(c) && (chain.isEmpty() || chain.back() != c) && !chain.contains(c))
      chain.append(c);
    w = w->nextInFocusChain();
  }
  QCOMPARE(chain, order);
}

void Form1Test::anchorsOnResize() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  const QSize client = f.centralWidget()->size();
  const QSize frame = f.size() - client;  // the menu bar
  for (QSize grow : {QSize(100, 80), QSize(0, 0)}) {
    f.resize(client + grow + frame);
    QTRY_COMPARE(f.centralWidget()->size(), client + grow);
    for (const Form1Item& item : form1_layout()) {
      QCOMPARE(f.widget(item.control)->geometry(),
               qrect(anchored(item.design, item.anchors, client.width() + grow.width(),
                              client.height() + grow.height())));
    }
  }
  QCOMPARE(f.RichEdit1->geometry(), qrect(form1_item(Form1Control::RichEdit1).design));
}

void Form1Test::eventsReachThePresenter() {
  WorkDir wd;
  TestEnv env;
  plug_two_usb_instruments(env.registry);
  TForm1 f(env);
  QCOMPARE(env.registry_opens, 0);
  f.show();  // the first scan
  QCOMPARE(f.ComboBox1->count(), 2);
  QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("COM3"));
  QVERIFY(f.Button5->isEnabled());

  // Typing and choosing.
  f.ComboBox1->lineEdit()->selectAll();
  QTest::keyClicks(f.ComboBox1->lineEdit(), QStringLiteral("COM9"));
  QCOMPARE(f.presenter().selport, std::string("COM9"));
  f.ComboBox1->setCurrentIndex(1);
  emit f.ComboBox1->textActivated(f.ComboBox1->itemText(1));
  QCOMPARE(f.presenter().selport, std::string("COM4"));
  QCOMPARE(f.presenter().ports().selected_index(), 1);

  // Scan Port: an empty SERIALCOMM key empties the selector, Update goes off.
  env.registry = MemoryRegistry();
  env.registry.add_key("HARDWARE\\DEVICEMAP\\SERIALCOMM\\");
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(f.ComboBox1->count(), 0);
  QCOMPARE(f.ComboBox1->currentText(), QString());
  QVERIFY(!f.Button5->isEnabled());

  // Reports: a report file shown in the log pane, line by line.
  const std::string report = wd.file("report/r.txt");
  QVERIFY(write_lines(report, {"loadfile: x", "", "done: update successful"}));
  env.file_answers = {qpath(report)};
  QTest::mouseClick(f.Button1, Qt::LeftButton);
  QCOMPARE(f.log_lines(), (QStringList{"loadfile: x", "", "done: update successful"}));

  // CreateS0 logs into the pane.
  const std::vector<std::string> lines = make_loadfile(2);
  QVERIFY(write_lines(wd.file("loadfile/app.srec"), lines));
  env.yes_no_answers = {true};
  env.file_answers = {qpath(wd.file("loadfile/app.srec"))};
  f.CreateS01->trigger();
  QCOMPARE(f.log_lines().size(), 5);
  QCOMPARE(f.log_lines()[4], QString::fromStdString(lines[0]));
  QVERIFY(env.errors.empty());
}

void Form1Test::dialogsAndBoxesCarryTheTexts() {
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "\\Device\\VCP0", "COM7");
  add_ftdi(env.registry, "FT1234A", "COM7", 16);
  TForm1 f(env);
  f.show();
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QCOMPARE(env.messages.size(), size_t{1});
  QCOMPARE(env.messages[0].first, QStringLiteral("Bad USB Serial Port 'latency timer' value"));
  QVERIFY2(env.messages[0].second.startsWith(QStringLiteral("Set COM7 ")),
           qPrintable(env.messages[0].second));

  env.registry.set_dword(ftdi_key("FT1234A"), "LatencyTimer", 1);
  env.file_answers = {QString()};  // cancel
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QCOMPARE(env.dialogs.size(), size_t{1});
  QCOMPARE(env.dialogs[0].title, QStringLiteral("Select MRX5 Loadfile for update (.srec)"));
  QCOMPARE(env.dialogs[0].directory, qpath(wd.file("loadfile")));

  // The CreateS0 question, with its non-ASCII letter, reaches the box intact.
  env.yes_no_answers = {true};
  env.file_answers = {QString()};
  f.CreateS01->trigger();
  QCOMPARE(env.questions.size(), size_t{1});
  QCOMPARE(env.questions[0].first, QStringLiteral("load address setting"));
  QVERIFY(env.questions[0].second.contains(QString::fromUtf8("No f\xc3\xb6r boot-loader")));

  // A registry error: the error box.
  env.registry.set_text(ftdi_key("FT1234A"), "LatencyTimer", "16");
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(env.errors.size(), size_t{1});
  QVERIFY(env.errors[0].contains(QStringLiteral("LatencyTimer")));
}

void Form1Test::printReport() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  f.presenter().log_add("first line of the log");
  f.presenter().log_add("done: update successful");

  // Cancelled: nothing printed.
  QTest::qWait(0);
  f.Report1->trigger();
  QCOMPARE(env.print_dialogs, 1);
  QVERIFY(f.printer() != nullptr);

  // Confirmed: one job named "Morva" with the log's text.
  const QString pdf = qpath(wd.file("out.pdf"));
  env.print_answer = true;
  env.on_print = [&](QPrintDialog& d) {
    d.printer()->setOutputFormat(QPrinter::PdfFormat);
    d.printer()->setOutputFileName(pdf);
  };
  f.Report1->trigger();
  QCOMPARE(env.print_dialogs, 2);
  QCOMPARE(f.printer()->docName(), QStringLiteral("Morva"));
  const QByteArray bytes = file_bytes(pdf);
  QVERIFY(bytes.startsWith("%PDF"));
  // The document title is the job name, written by Qt in UTF-16 big-endian.
  QByteArray title;
  for (QChar c : QStringLiteral("Morva")) {
    title.append(static_cast<char>(c.unicode() >> 8));
    title.append(static_cast<char>(c.unicode() & 0xFF));
  }
  QVERIFY2(bytes.contains("/Title") && bytes.contains(title), "the job is not named Morva");
  // Something was printed: the document has a page.
  QVERIFY(bytes.contains("/Type /Page") || bytes.contains("/Type/Page"));
  QCOMPARE(f.log_lines().size(), 2);
  QVERIFY(env.errors.empty());
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
