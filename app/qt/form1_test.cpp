// The update window without an update: start-up, folders, scan, Reports,
// anchors, the Update button's refusals, printing, CreateS0 and Import.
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
#include "update/preconditions.h"

using namespace mrx;
using namespace mrx::test;

namespace {

QByteArray file_bytes(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT
 private slots:
  void startupWithoutPorts_data();
  void startupWithoutPorts();
  void windowLayoutAndTexts();
  void foldersFollowCurrentDirectory();
  void scanListsInstrumentPorts();
  void scanRegistryErrorShowsBoxAndGoesOn();
  void selectorTextBecomesSelport();
  void reportsButton();
  void anchorsOnResize();
  void updateRefusesNoPort();
  void updateRefusesHighLatency();
  void updateShowsDialogWhenLatencyFine_data();
  void updateShowsDialogWhenLatencyFine();
  void updateMissingLoadfile();
  void printReport();
  void saveToFile();
  void createS0Application();
  void createS0BootLoaderWritesUrbinary();
  void createS0Cancelled();
  void importCopiesSilently();
};

void Form1Test::startupWithoutPorts_data() {
  QTest::addColumn<bool>("serialcommKey");
  QTest::newRow("no SERIALCOMM key") << false;
  QTest::newRow("SERIALCOMM key without values") << true;
}

void Form1Test::startupWithoutPorts() {
  QFETCH(bool, serialcommKey);
  WorkDir wd;
  TestEnv env;
  if (serialcommKey) env.registry.add_key("HARDWARE\\DEVICEMAP\\SERIALCOMM\\");
  TForm1 f(env);
  f.show();
  QCOMPARE(f.selport, std::string("0"));
  QCOMPARE(f.ComboBox1->count(), 0);
  QCOMPARE(f.ComboBox1->currentText(), QString());
  QVERIFY(!f.Button5->isEnabled());
  QVERIFY(!f.Shape1->isVisible());
  QVERIFY(f.Button1->isEnabled());
  QVERIFY(f.Button2->isEnabled());
  QVERIFY(f.ComboBox1->isEnabled());
  QVERIFY(f.RichEdit1->toPlainText().isEmpty());
  QCOMPARE(f.ProgressBar1->value(), 0);
  QVERIFY(env.errors.empty());
}

void Form1Test::windowLayoutAndTexts() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  QCOMPARE(f.windowTitle(), QStringLiteral("MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)"));
  QCOMPARE(f.centralWidget()->size(), QSize(646, 412));
  QCOMPARE(f.pos(), QPoint(0, 0));
  QCOMPARE(f.font().pixelSize(), 11);

  struct Geometry {
    QWidget* w;
    QRect r;
  };
  const Geometry geometry[] = {
      {f.Button2, {24, 8, 89, 25}},      {f.ComboBox1, {24, 39, 89, 21}},
      {f.RichEdit1, {136, 8, 491, 354}}, {f.ProgressBar1, {136, 372, 491, 25}},
      {f.Button1, {24, 332, 89, 25}},    {f.Button5, {24, 372, 89, 25}},
      {f.Shape1, {40, 240, 57, 57}},     {f.RichEdit2, {240, 152, 0, 97}},
  };
  for (const Geometry& g : geometry) QCOMPARE(g.w->geometry(), g.r);

  QCOMPARE(f.Button2->text(), QStringLiteral("Scan Port"));
  QCOMPARE(f.Button2->toolTip(), QStringLiteral("Scan for serial ports .."));
  QCOMPARE(f.ComboBox1->toolTip(), QStringLiteral("Select COM port .."));
  QVERIFY(f.ComboBox1->isEditable());
  QCOMPARE(f.Button1->text(), QStringLiteral("Reports"));
  QCOMPARE(f.Button5->text(), QStringLiteral("Update"));
  QVERIFY(f.RichEdit1->isReadOnly());
  QCOMPARE(f.RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
  QVERIFY(!f.RichEdit2->isVisible());
  QCOMPARE(f.RichEdit2->count(), 1);  // one empty line

  // Menus in order, with their entries.
  const QList<QAction*> menus = f.menuBar()->actions();
  QCOMPARE(menus.size(), 4);
  const char* titles[] = {"&Settings", "&Print", "&Loadfile", "&Util"};
  const char* entries[] = {"Setup", "&Report", "&Import", "&CreateS0"};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(menus[i]->text(), QString::fromLatin1(titles[i]));
    QCOMPARE(menus[i]->menu()->actions().size(), 1);
    QCOMPARE(menus[i]->menu()->actions()[0]->text(), QString::fromLatin1(entries[i]));
  }
  QVERIFY(!f.Setup1->isEnabled());
  QVERIFY(f.Report1->isEnabled());
  QVERIFY(f.Import1->isEnabled());
  QVERIFY(f.CreateS01->isEnabled());

  struct Dialog {
    const FileDialogSetup* d;
    const char* title;
    const char* filter;
    const char* suffix;
  };
  const Dialog dialogs[] = {
      {&f.OpenDialog1, "Select MRX5 Loadfile for update (.srec)", "S-Record files (*.srec)",
       "srec"},
      {&f.OpenDialog2, "Select MRX5 Report file (.txt)", "Report files (*.txt)", ""},
      {&f.OpenDialog3, "Select MRX5 Loadfile for import (.srec)", "S-Record files (*.srec)",
       "srec"},
  };
  for (const Dialog& d : dialogs) {
    QCOMPARE(d.d->title, QString::fromLatin1(d.title));
    QCOMPARE(d.d->filter, QString::fromLatin1(d.filter));
    QCOMPARE(d.d->suffix, QString::fromLatin1(d.suffix));
  }

  // Tab order: the chain from the log pane passes the controls in this order
  // (the selector's line edit stands for the selector).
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

void Form1Test::foldersFollowCurrentDirectory() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  QVERIFY(f.reportpath.empty());
  f.show();
  const std::string base = wd.path().toStdString();
  QCOMPARE(f.reportpath, base + "/report");
  QCOMPARE(f.loadfilepath, base + "/loadfile");
  QCOMPARE(f.loadfile, base + "/loadfile");
  QCOMPARE(f.OpenDialog2.directory, wd.file("report"));
  QCOMPARE(f.OpenDialog1.directory, wd.file("loadfile"));
  QVERIFY(f.OpenDialog3.directory.isEmpty());
}

void Form1Test::scanListsInstrumentPorts() {
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "\\Device\\USBSER000", "COM3");
  add_serialcomm(env.registry, "\\Device\\USBSER001", "COM12");
  add_serialcomm(env.registry, "\\Device\\Serial0", "COM1");
  add_usb(env.registry, "VID_8765&PID_1111", "COM3");
  add_usb(env.registry, "VID_36AF&PID_0101&MI_00", "COM12");
  TForm1 f(env);
  f.show();
  QCOMPARE(f.ComboBox1->count(), 2);
  QCOMPARE(f.ComboBox1->itemText(0), QStringLiteral("COM12"));
  QCOMPARE(f.ComboBox1->itemText(1), QStringLiteral("COM3"));
  QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("COM12"));
  QCOMPARE(f.selport, std::string("COM12"));
  QVERIFY(f.Button5->isEnabled());

  // No SERIALCOMM key at all: the list empties, selport is "0", Update and
  // the selector's text stay as they were.
  env.registry = MemoryRegistry();
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(f.ComboBox1->count(), 0);
  QCOMPARE(f.selport, std::string("0"));
  QVERIFY(f.Button5->isEnabled());
  QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("COM12"));

  // An empty SERIALCOMM key disables Update.
  env.registry.add_key("HARDWARE\\DEVICEMAP\\SERIALCOMM\\");
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(f.ComboBox1->count(), 0);
  QCOMPARE(f.selport, std::string("0"));
  QVERIFY(!f.Button5->isEnabled());

  // The end of an update enables Update; a scan without the key leaves it so.
  f.ButtonEnable();
  env.registry = MemoryRegistry();
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QVERIFY(f.Button5->isEnabled());
}

void Form1Test::scanRegistryErrorShowsBoxAndGoesOn() {
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "\\Device\\VCP0", "COM7");
  add_ftdi(env.registry, "FT1234A", "COM7", 1);
  TForm1 f(env);
  f.show();
  QCOMPARE(f.selport, std::string("COM7"));
  QVERIFY(f.Button5->isEnabled());
  QVERIFY(env.errors.empty());

  // A LatencyTimer that is not an integer: the lookup raises the registry error.
  env.registry.set_text(ftdi_key("FT1234A"), "LatencyTimer", "16");
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(env.errors.size(), size_t{1});
  QVERIFY(!env.errors[0].isEmpty());
  QCOMPARE(f.selport, std::string("COM7"));  // not updated by the failed scan
  QVERIFY(f.Button5->isEnabled());
  QVERIFY(f.isVisible());

  // The window goes on working: a good registry scans again.
  env.registry.set_dword(ftdi_key("FT1234A"), "LatencyTimer", 1);
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QCOMPARE(env.errors.size(), size_t{1});
  QCOMPARE(f.ComboBox1->count(), 1);
}

void Form1Test::selectorTextBecomesSelport() {
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "a", "COM3");
  add_serialcomm(env.registry, "b", "COM4");
  add_usb(env.registry, "VID_8765&PID_1111", "COM3");
  add_usb(env.registry, "VID_8765&PID_1256", "COM4");
  TForm1 f(env);
  f.show();
  QCOMPARE(f.selport, std::string("COM3"));
  const bool enabled = f.Button5->isEnabled();

  // Typing.
  f.ComboBox1->lineEdit()->selectAll();
  QTest::keyClicks(f.ComboBox1->lineEdit(), QStringLiteral("COM9"));
  QCOMPARE(f.selport, std::string("COM9"));
  QCOMPARE(f.port_text(), std::string("COM9"));
  // Choosing an entry.
  f.ComboBox1->setCurrentIndex(1);
  emit f.ComboBox1->textActivated(f.ComboBox1->itemText(1));
  QCOMPARE(f.selport, std::string("COM4"));
  QCOMPARE(f.port_selected_index(), 1);
  QCOMPARE(f.Button5->isEnabled(), enabled);
}

void Form1Test::reportsButton() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  f.log_add(QStringLiteral("previous line"));
  const QString report = wd.file("report/fwupdate_2024_03_07_09_05_03.txt");
  QVERIFY(write_lines(report, {"loadfile: x", "", "done: update successful", "report: y"}));

  // Cancelled, a missing file, a folder: the log stays.
  env.file_answers = {QString(), wd.file("report/none.txt"), wd.file("report")};
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(f.log_lines(), QStringList{QStringLiteral("previous line")});
  }
  QCOMPARE(env.dialogs.size(), size_t{3});
  QCOMPARE(env.dialogs[0].title, QStringLiteral("Select MRX5 Report file (.txt)"));
  QCOMPARE(env.dialogs[0].directory, wd.file("report"));

  // An existing report replaces the log, line by line (through a link too).
  QVERIFY(QFile::link(report, wd.file("report/link.txt")));
  env.file_answers = {wd.file("report/link.txt")};
  QTest::mouseClick(f.Button1, Qt::LeftButton);
  QCOMPARE(f.log_lines(), (QStringList{"loadfile: x", "", "done: update successful", "report: y"}));
  QVERIFY(env.errors.empty());
}

void Form1Test::anchorsOnResize() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  const QSize client = f.centralWidget()->size();
  f.resize(f.width() + 100, f.height() + 80);
  QTRY_COMPARE(f.centralWidget()->size(), client + QSize(100, 80));
  QCOMPARE(f.RichEdit1->geometry(), QRect(136, 8, 591, 434));
  QCOMPARE(f.ProgressBar1->geometry(), QRect(136, 452, 591, 25));
  QCOMPARE(f.Button1->geometry(), QRect(24, 412, 89, 25));
  QCOMPARE(f.Button5->geometry(), QRect(24, 452, 89, 25));
  QCOMPARE(f.Button2->geometry(), QRect(24, 8, 89, 25));
  QCOMPARE(f.ComboBox1->geometry(), QRect(24, 39, 89, 21));
  QCOMPARE(f.Shape1->geometry(), QRect(40, 240, 57, 57));
  // Distance of Reports and Update from the bottom edge is kept.
  QCOMPARE(f.centralWidget()->height() - f.Button5->geometry().bottom(), 412 - (372 + 24));

  // Back to the design size.
  f.resize(f.width() - 100, f.height() - 80);
  QTRY_COMPARE(f.centralWidget()->size(), client);
  QCOMPARE(f.RichEdit1->geometry(), QRect(136, 8, 491, 354));
  QCOMPARE(f.Button5->geometry(), QRect(24, 372, 89, 25));
}

void Form1Test::updateRefusesNoPort() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  f.log_add(QStringLiteral("old"));
  f.Button5Click();  // the button is disabled: run its handler directly
  QCOMPARE(env.messages.size(), size_t{1});
  QCOMPARE(env.messages[0].first, QStringLiteral("No USB Serial Port selected"));
  QCOMPARE(env.messages[0].second,
           QStringLiteral("No USB Serial Port selected.\nPlug in MRX5 and press 'Scan' button"));
  QVERIFY(f.log_lines().isEmpty());
  QVERIFY(env.dialogs.empty());
  QCOMPARE(f.running_updates(), 0);
}

void Form1Test::updateRefusesHighLatency() {
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "\\Device\\VCP0", "COM7");
  add_ftdi(env.registry, "FT1234A", "COM7", 16);
  TForm1 f(env);
  f.show();
  QCOMPARE(f.selport, std::string("COM7"));
  QVERIFY(f.Button5->isEnabled());
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QCOMPARE(env.messages.size(), size_t{1});
  QCOMPARE(env.messages[0].first, QStringLiteral("Bad USB Serial Port 'latency timer' value"));
  const QString text = env.messages[0].second;
  // The platform's advice, naming the port in its first line and again later.
  QCOMPARE(text, QString::fromLocal8Bit(latency_advice("COM7").text));
  QVERIFY2(text.startsWith(QStringLiteral("Set COM7 ")), qPrintable(text));
  QVERIFY(text.count(QStringLiteral("COM7")) >= 2);
  QVERIFY(env.dialogs.empty());
  QVERIFY(f.log_lines().isEmpty());
  QVERIFY(f.Button5->isEnabled());
}

void Form1Test::updateShowsDialogWhenLatencyFine_data() {
  QTest::addColumn<int>("latency");  // -1: a USB device, no converter entry
  QTest::newRow("latency 1") << 1;
  QTest::newRow("latency 0") << 0;
  QTest::newRow("no converter entry") << -1;
}

void Form1Test::updateShowsDialogWhenLatencyFine() {
  QFETCH(int, latency);
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "\\Device\\VCP0", "COM7");
  if (latency >= 0)
    add_ftdi(env.registry, "FT1234A", "COM7", static_cast<uint32_t>(latency));
  else
    add_usb(env.registry, "VID_36AF&PID_0100", "COM7");
  TForm1 f(env);
  f.show();
  env.file_answers = {QString()};  // cancel
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QVERIFY(env.messages.empty());
  QCOMPARE(env.dialogs.size(), size_t{1});
  QCOMPARE(env.dialogs[0].title, QStringLiteral("Select MRX5 Loadfile for update (.srec)"));
  QCOMPARE(env.dialogs[0].directory, wd.file("loadfile"));
  QVERIFY(f.log_lines().isEmpty());
  QVERIFY(all_controls_enabled(f));
  QCOMPARE(f.running_updates(), 0);
}

void Form1Test::updateMissingLoadfile() {
  WorkDir wd;
  TestEnv env;
  add_serialcomm(env.registry, "\\Device\\VCP0", "COM7");
  add_ftdi(env.registry, "FT1234A", "COM7", 1);
  TForm1 f(env);
  f.show();
  env.file_answers = {wd.file("loadfile/gone.srec")};
  QTest::mouseClick(f.Button5, Qt::LeftButton);
  QCOMPARE(f.log_lines(), QStringList{QStringLiteral("no loadfile ..")});
  QCOMPARE(f.loadfile, std::string());
  QVERIFY(f.Button5->isEnabled());
  QCOMPARE(f.running_updates(), 0);
}

void Form1Test::printReport() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  f.log_add(QStringLiteral("first line of the log"));
  f.log_add(QStringLiteral("done: update successful"));

  // Cancelled: nothing printed.
  QTest::qWait(0);
  f.Report1->trigger();
  QCOMPARE(env.print_dialogs, 1);
  QVERIFY(f.printer() != nullptr);

  // Confirmed: one job named "Morva" with the log's text.
  const QString pdf = wd.file("out.pdf");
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

void Form1Test::saveToFile() {
  WorkDir wd;
  TestEnv env;
  env.time = {2031, 12, 31, 23, 59, 58};
  TForm1 f(env);
  f.show();
  f.log_add(QString::fromUtf8("loadfile: /data/f\xc3\xb6rs\xc3\xb6k.srec"));
  f.log_add(QStringLiteral("done: update successful"));
  f.SaveToFile();
  const QString report = wd.file("report/fwupdate_2031_12_31_23_59_58.txt");
  const QStringList want{QString::fromUtf8("loadfile: /data/f\xc3\xb6rs\xc3\xb6k.srec"),
                         QStringLiteral("done: update successful"),
                         QStringLiteral("date: UTC 2031-12-31 23:59:58"),
                         QStringLiteral("report: ") + report};
  QCOMPARE(f.log_lines(), want);
  QCOMPARE(read_lines(report), want);

  // A report folder that is not there: the log says so, naming the file.
  f.reportpath = wd.file("gone").toStdString();
  f.log_clear();
  f.log_add(QStringLiteral("done: update successful"));
  f.SaveToFile();
  const QStringList log = f.log_lines();
  QCOMPARE(log.size(), 4);
  QVERIFY2(log[3].startsWith(QStringLiteral("report not saved: ") +
                             wd.file("gone/fwupdate_2031_12_31_23_59_58.txt") + ": "),
           qPrintable(log[3]));
  QVERIFY(!QFileInfo::exists(wd.file("gone")));
}

void Form1Test::createS0Application() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  const std::vector<std::string> lines = make_loadfile(4);
  const QString path = wd.file("loadfile/app.srec");
  QVERIFY(write_lines(path, lines));
  f.log_add(QStringLiteral("old"));
  env.yes_no_answers = {true};
  env.file_answers = {path};
  f.CreateS01->trigger();

  QCOMPARE(env.questions.size(), size_t{1});
  QCOMPARE(env.questions[0].first, QStringLiteral("load address setting"));
  QCOMPARE(env.questions[0].second,
           QString::fromUtf8("Select application or boot-loader.\nPress Yes for application "
                             "(mrx_xx), No f\xc3\xb6r boot-loader (mrx_xx_blx).\nOption "
                             "boot-loader also creates urbinary for blx-app."));
  QCOMPARE(env.dialogs.size(), size_t{1});
  QCOMPARE(env.dialogs[0].title, QStringLiteral("Select MRX5 Loadfile for update (.srec)"));

  const QString s0 = QString::fromStdString(lines[0]);
  const QString crc = s0.mid(20, 8).toLower();
  QCOMPARE(f.log_lines(), (QStringList{QStringLiteral("loadfile: ") + path,
                                       QStringLiteral("rec_cnt: 6"),
                                       QStringLiteral("S0_crc: 0x") + crc,
                                       QStringLiteral("calc_loadfile_crc: 0x") + crc, s0}));
  QCOMPARE(f.loadfile, path.toStdString());
  QCOMPARE(f.RichEdit2->count(), 6);
  QCOMPARE(f.RichEdit2->line(0), s0);
  QVERIFY(!QFile::exists(wd.file("ub_0.c")));
  QVERIFY(!QFile::exists(wd.file("ub_1.c")));
}

void Form1Test::createS0BootLoaderWritesUrbinary() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  // One boot-loader record at 0x08000000 whose first bytes are 00 10 00 20.
  const std::vector<std::string> lines = {"S30D080000000010002001020304B0", "S70508000000F2"};
  const QString path = wd.file("blx.srec");
  QVERIFY(write_lines(path, lines));
  env.yes_no_answers = {false};
  env.file_answers = {path};
  f.CreateS01->trigger();
  const QStringList log = f.log_lines();
  QVERIFY2(log.size() == 6, qPrintable(log.join(QLatin1Char('|'))));
  QCOMPARE(log[3], QStringLiteral("create urbinary from ") + path);
  const QByteArray ub0 = file_bytes(wd.file("ub_0.c"));
  QVERIFY(ub0.startsWith("const uint32_t app_0[] = {\r0x20001000,0x04030201,"));
  QVERIFY(ub0.endsWith(",\r\r};"));
  QCOMPARE(ub0.count('\r'), 1 + 256 + 1);
  QVERIFY(file_bytes(wd.file("ub_1.c")).startsWith("const uint32_t app_1[] = {\r"));

  // The next update still reads against the application window: CreateS0
  // with Yes on an application file gives its CRC line as before.
  const std::vector<std::string> app = make_loadfile(2);
  QVERIFY(write_lines(wd.file("app.srec"), app));
  env.yes_no_answers = {true};
  env.file_answers = {wd.file("app.srec")};
  f.CreateS01->trigger();
  QCOMPARE(f.log_lines().size(), 5);
  QCOMPARE(f.log_lines()[4], QString::fromStdString(app[0]));
}

void Form1Test::createS0Cancelled() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  f.log_add(QStringLiteral("old"));
  const std::string before = f.loadfile;
  env.yes_no_answers = {false};
  env.file_answers = {QString()};
  f.CreateS01->trigger();
  QVERIFY(f.log_lines().isEmpty());
  QCOMPARE(f.loadfile, before);

  env.yes_no_answers = {true};
  env.file_answers = {wd.file("missing.srec")};
  f.CreateS01->trigger();
  QCOMPARE(f.log_lines(), QStringList{QStringLiteral("no loadfile ..")});
  QCOMPARE(f.loadfile, std::string());
}

void Form1Test::importCopiesSilently() {
  WorkDir wd;
  TestEnv env;
  TForm1 f(env);
  f.show();
  QDir(wd.path()).mkpath(QStringLiteral("data"));
  QVERIFY(write_lines(wd.file("data/fw.srec"), {"S0new"}));
  QVERIFY(write_lines(wd.file("loadfile/fw.srec"), {"S0old"}));
  f.log_add(QStringLiteral("kept"));

  env.file_answers = {wd.file("data/fw.srec")};
  f.Import1->trigger();
  QCOMPARE(env.dialogs.size(), size_t{1});
  QCOMPARE(env.dialogs[0].title, QStringLiteral("Select MRX5 Loadfile for import (.srec)"));
  QCOMPARE(read_lines(wd.file("loadfile/fw.srec")), QStringList{QStringLiteral("S0new")});

  // Onto itself, a missing file, cancelled: silent, nothing changes.
  env.file_answers = {wd.file("loadfile/fw.srec"), wd.file("data/none.srec"), QString()};
  for (int i = 0; i < 3; ++i) f.Import1->trigger();
  QCOMPARE(read_lines(wd.file("loadfile/fw.srec")), QStringList{QStringLiteral("S0new")});
  QCOMPARE(f.log_lines(), QStringList{QStringLiteral("kept")});
  QVERIFY(env.messages.empty());
  QVERIFY(env.errors.empty());
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
