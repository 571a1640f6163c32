#include "app/qt/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <exception>
#include <filesystem>
#include <initializer_list>

#include "app/qt/morva.h"
#include "app/qt/widgets.h"
#include "loadfile/creates0.h"
#include "loadfile/import.h"
#include "loadfile/paths.h"
#include "ports/ftdi.h"
#include "update/preconditions.h"
#include "ports/scan.h"
#include "update/report.h"

namespace mrx {

namespace {

QString local(const std::string& s) { return QString::fromLocal8Bit(s); }
std::string local8(const QString& s) { return s.toLocal8Bit().toStdString(); }

// CreateS0's log goes to the log pane, shown as it grows.
class FormCreateS0View : public CreateS0View {
 public:
  explicit FormCreateS0View(TForm1& form) : form_(form) {}
  void log(const std::string& line) override { form_.log_add(local(line)); }
  void repaint() override { form_.repaint_now(); }

 private:
  TForm1& form_;
};

const char kCreateS0Question[] =
    "Select application or boot-loader.\nPress Yes for application (mrx_xx), No f\xc3\xb6r "
    "boot-loader (mrx_xx_blx).\nOption boot-loader also creates urbinary for blx-app.";

}  // namespace

TForm1::TForm1(AppEnv& env, QWidget* parent)
    : QMainWindow(parent), env_(env), link_(std::make_unique<Link>(env.serial(), env.clock())) {
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  setFont(window_font());
  build_controls();
  build_menu();
  // Client area 646 x 412 below the menu bar, at the top-left of the screen.
  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
  move(0, 0);
}

TForm1::~TForm1() = default;

void TForm1::place(QWidget* w, int x, int y, int width, int height, bool left, bool top,
                   bool right, bool bottom) {
  w->setGeometry(x, y, width, height);
  anchored_.push_back({w, QRect(x, y, width, height), left, top, right, bottom});
}

void TForm1::build_controls() {
  client_ = new QWidget(this);
  setCentralWidget(client_);
  client_->installEventFilter(this);

  OpenDialog1.title = QStringLiteral("Select MRX5 Loadfile for update (.srec)");
  OpenDialog1.filter = QStringLiteral("S-Record files (*.srec)");
  OpenDialog1.suffix = QStringLiteral("srec");

  RichEdit1 = new QPlainTextEdit(client_);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  RichEdit1->setFocusPolicy(Qt::StrongFocus);
  RichEdit1->setFont(font());
  place(RichEdit1, 136, 8, 491, 354, true, true, true, true);

  ProgressBar1 = new QProgressBar(client_);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  place(ProgressBar1, 136, 372, 491, 25, true, false, true, true);

  Button2 = new QPushButton(QStringLiteral("Scan Port"), client_);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setToolTip(QStringLiteral("Scan for serial ports .."));
  place(Button2, 24, 8, 89, 25, true, true, false, false);

  ComboBox1 = new QComboBox(client_);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  // No inline completion: what the field shows is what selport holds.
  ComboBox1->setCompleter(nullptr);
  ComboBox1->setToolTip(QStringLiteral("Select COM port .."));
  auto* combo_style = new NarrowComboStyle();
  combo_style->setParent(ComboBox1);
  ComboBox1->setStyle(combo_style);
  place(ComboBox1, 24, 39, 89, 21, true, true, false, false);

  RichEdit2 = new LineStore(client_);
  RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
  place(RichEdit2, 240, 152, 0, 97, true, true, true, true);
  RichEdit2->hide();

  Button5 = new QPushButton(QStringLiteral("Update"), client_);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setEnabled(false);
  place(Button5, 24, 372, 89, 25, true, false, false, true);

  Button1 = new QPushButton(QStringLiteral("Reports"), client_);
  Button1->setObjectName(QStringLiteral("Button1"));
  place(Button1, 24, 332, 89, 25, true, false, false, true);

  OpenDialog2.title = QStringLiteral("Select MRX5 Report file (.txt)");
  OpenDialog2.filter = QStringLiteral("Report files (*.txt)");

  OpenDialog3.title = QStringLiteral("Select MRX5 Loadfile for import (.srec)");
  OpenDialog3.filter = QStringLiteral("S-Record files (*.srec)");
  OpenDialog3.suffix = QStringLiteral("srec");

  Shape1 = new ResultShape(client_);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  place(Shape1, 40, 240, 57, 57, true, true, false, false);
  Shape1->hide();

  setTabOrder(RichEdit1, ProgressBar1);
  setTabOrder(ProgressBar1, Button2);
  setTabOrder(Button2, ComboBox1);
  setTabOrder(ComboBox1, RichEdit2);
  setTabOrder(RichEdit2, Button5);
  setTabOrder(Button5, Button1);

  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Only the user's changes: choosing an entry or typing.
  connect(ComboBox1, &QComboBox::textActivated, this,
          [this](const QString& t) { ComboBox1Change(t); });
  connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& t) { ComboBox1Change(t); });
}

void TForm1::build_menu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  Setti1 = MainMenu1->addMenu(QStringLiteral("&Settings"));
  Setti1->setObjectName(QStringLiteral("Setti1"));
  Setup1 = Setti1->addAction(QStringLiteral("Setup"));
  Setup1->setObjectName(QStringLiteral("Setup1"));
  Setup1->setEnabled(false);  // the settings window is not part of this build yet
  Print1 = MainMenu1->addMenu(QStringLiteral("&Print"));
  Print1->setObjectName(QStringLiteral("Print1"));
  Report1 = Print1->addAction(QStringLiteral("&Report"));
  Report1->setObjectName(QStringLiteral("Report1"));
  Loadfile1 = MainMenu1->addMenu(QStringLiteral("&Loadfile"));
  Loadfile1->setObjectName(QStringLiteral("Loadfile1"));
  Import1 = Loadfile1->addAction(QStringLiteral("&Import"));
  Import1->setObjectName(QStringLiteral("Import1"));
  Util1 = MainMenu1->addMenu(QStringLiteral("&Util"));
  Util1->setObjectName(QStringLiteral("Util1"));
  CreateS01 = Util1->addAction(QStringLiteral("&CreateS0"));
  CreateS01->setObjectName(QStringLiteral("CreateS01"));

  connect(Setup1, &QAction::triggered, this, [this] { Setup1Click(); });
  connect(Report1, &QAction::triggered, this, [this] { Report1Click(); });
  connect(Import1, &QAction::triggered, this, [this] { Import1Click(); });
  connect(CreateS01, &QAction::triggered, this, [this] { CreateS01Click(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) apply_anchors();
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::apply_anchors() {
  const int dw = client_->width() - kClientWidth;
  const int dh = client_->height() - kClientHeight;
  for (const Anchored& a : anchored_) {
    QRect r = a.design;
    if (a.right) {
      if (a.left)
        r.setWidth(std::max(0, a.design.width() + dw));
      else
        r.moveLeft(a.design.left() + dw);
    }
    if (a.bottom) {
      if (a.top)
        r.setHeight(std::max(0, a.design.height() + dh));
      else
        r.moveTop(a.design.top() + dh);
    }
    a.widget->setGeometry(r);
  }
}

void TForm1::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    env_.error(this, local(e.what()));
  } catch (...) {
    env_.error(this, QString());
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  guarded([this] { Button2Click(); });
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::string dir = ec ? std::string() : cwd.string();
  reportpath = dir + kPathSeparator + "report";
  OpenDialog2.directory = local(reportpath);
  loadfilepath = dir + kPathSeparator + "loadfile";
  loadfile = loadfilepath;
  OpenDialog1.directory = local(loadfilepath);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_updates_ > 0 && !update_abandoned_) {
    const bool quit = env_.ask_yes_no(
        this, QStringLiteral("Update running"),
        QStringLiteral("An update is still running.\n"
                       "If you close the window now, the MRX5 stays in its bootloader until it "
                       "is updated again; you can run the update again at any time.\n"
                       "Close the window and end the program?"));
    if (!quit) {
      event->ignore();
      return;
    }
    update_abandoned_ = true;
  }
  event->accept();
}

// ---- port scan ------------------------------------------------------------

void TForm1::Button2Click() {
  guarded([this] {
    std::unique_ptr<RegistryView> reg = env_.open_registry();
    // The scan may leave Update as it is: start from what the button shows
    // (while an update holds the controls, from the last scan's result).
    bool enabled = controls_held_ ? update_enabled_ : Button5->isEnabled();
    try {
      scan_ports(*reg, ports_, selport, enabled);
    } catch (...) {
      mirror_ports();  // the ports listed before the error stay
      throw;
    }
    update_enabled_ = enabled;
    mirror_ports();
    Button5->setEnabled(enabled && !controls_held_);
  });
}

void TForm1::mirror_ports() {
  const QSignalBlocker block(ComboBox1);
  ComboBox1->clear();
  for (const std::string& p : ports_.items()) ComboBox1->addItem(local(p));
  ComboBox1->setCurrentIndex(ports_.selected_index());
  ComboBox1->setEditText(local(ports_.text()));
  ComboBox1->lineEdit()->setCursorPosition(0);  // a long name shows its start
}

void TForm1::ComboBox1Change(const QString& text) {
  port_text_changed(ports_, selport, local8(text));
  // The model keeps the entry selected when the text names one (choosing).
  const int index = ComboBox1->currentIndex();
  if (index >= 0 && index < ports_.count() && ComboBox1->itemText(index) == text &&
      ports_.selected_index() != index) {
    ports_.select(index);
  }
}

std::string TForm1::port_text() const { return local8(ComboBox1->currentText()); }

int TForm1::port_selected_index() const { return ports_.selected_index(); }

int TForm1::port_count() const { return ports_.count(); }

void TForm1::port_select(int index) {
  ports_.select(index);
  mirror_ports();
}

// ---- the Update button ----------------------------------------------------

void TForm1::Button5Click() {
  guarded([this] {
    log_clear();
    auto refuse = [this](const Advice& a) { env_.message(this, local(a.title), local(a.text)); };
    if (selport == "0") {
      refuse(no_port_advice());
      return;
    }
    {
      std::unique_ptr<RegistryView> reg = env_.open_registry();
      if (latency_too_high(ftdi_info(*reg, selport))) {
        refuse(latency_advice(selport));
        return;
      }
    }
    OpenDialog1.directory = local(loadfilepath);
    QString path;
    if (!env_.run_file_dialog(this, OpenDialog1, path)) return;
    if (!QFileInfo(path).isFile()) {
      loadfile.clear();
      log_add(QStringLiteral("no loadfile .."));
      return;
    }
    QStringList lines;
    QString why;
    if (!read_text_lines(path, lines, why)) {
      log_add(QStringLiteral("cannot read loadfile %1: %2").arg(path, why));
      return;
    }
    RichEdit2->clear();
    RichEdit2->setLines(std::move(lines));
    loadfile = local8(path);
    ButtonDisable();
    log_focus();
    update_started();
    auto* worker = new morva(true, this);
    connect(worker, &QThread::finished, this, [this] { update_finished(); });
    worker->start();
  });
}

void TForm1::update_started() {
  ++running_updates_;
  set_commands_enabled(false);
}

void TForm1::update_finished() {
  if (running_updates_ > 0) --running_updates_;
  if (running_updates_ == 0) set_commands_enabled(true);
}

void TForm1::set_commands_enabled(bool enabled) {
  // Setup stays disabled until the settings window is part of the program.
  Setup1->setEnabled(false);
  Import1->setEnabled(enabled);
  CreateS01->setEnabled(enabled);
}

// ---- window operations ----------------------------------------------------

void TForm1::log_clear() { RichEdit1->clear(); }

void TForm1::log_add(const QString& line) { RichEdit1->appendPlainText(line); }

QStringList TForm1::log_lines() const {
  if (RichEdit1->document()->isEmpty()) return {};
  return RichEdit1->toPlainText().split(QLatin1Char('\n'));
}

void TForm1::log_focus() { RichEdit1->setFocus(Qt::OtherFocusReason); }

void TForm1::repaint_now() { repaint(); }

void TForm1::progress_max(int max) { ProgressBar1->setMaximum(max); }

void TForm1::progress_pos(int pos) { ProgressBar1->setValue(pos); }

void TForm1::ShapeHide() { Shape1->hide(); }

void TForm1::ShapeSuccess() {
  Shape1->setColors(ResultShape::successFill(), ResultShape::successBorder());
  Shape1->show();
}

void TForm1::ShapeFail() {
  Shape1->setColors(ResultShape::failFill(), ResultShape::failBorder());
  Shape1->show();
}

void TForm1::ButtonDisable() { set_controls_enabled(false); }

void TForm1::ButtonEnable() { set_controls_enabled(true); }

void TForm1::set_controls_enabled(bool enabled) {
  controls_held_ = !enabled;
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button5, ComboBox1})
    w->setEnabled(enabled);
}

void TForm1::SaveToFile() {
  std::vector<std::string> log;
  for (const QString& l : log_lines()) log.push_back(local8(l));
  const size_t before = log.size();
  save_report(log, reportpath, env_.utc());
  for (size_t i = before; i < log.size(); ++i) log_add(local(log[i]));
}

// ---- Reports, menus ---------------------------------------------------------

void TForm1::Button1Click() {
  guarded([this] {
    OpenDialog2.directory = local(reportpath);
    QString path;
    if (!env_.run_file_dialog(this, OpenDialog2, path)) return;
    if (!QFileInfo(path).isFile()) return;
    QStringList lines;
    QString why;
    if (!read_text_lines(path, lines, why)) {
      env_.error(this, QStringLiteral("Cannot read the report %1: %2").arg(path, why));
      return;
    }
    RichEdit1->setPlainText(lines.join(QLatin1Char('\n')));
  });
}

void TForm1::Setup1Click() {
  // The settings window comes with a later build; the entry stays disabled.
}

void TForm1::Report1Click() {
  guarded([this] {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!PrintDialog1) PrintDialog1 = new QPrintDialog(printer_.get(), this);
    if (!env_.run_print_dialog(*PrintDialog1)) return;
    printer_->setDocName(QStringLiteral("Morva"));
    RichEdit1->print(printer_.get());
  });
}

void TForm1::Import1Click() {
  guarded([this] {
    QString path;
    if (!env_.run_file_dialog(this, OpenDialog3, path)) return;
    if (!QFileInfo(path).isFile()) return;
    // Silent whatever happens, as the window has always been.
    (void)import_loadfile(local8(path), loadfilepath);
  });
}

void TForm1::CreateS01Click() {
  guarded([this] {
    log_clear();
    const bool application = env_.ask_yes_no(this, QStringLiteral("load address setting"),
                                             QString::fromUtf8(kCreateS0Question));
    OpenDialog1.directory = local(loadfilepath);
    QString path;
    if (!env_.run_file_dialog(this, OpenDialog1, path)) return;
    CreateS0Request request;
    request.application = application;
    request.path = local8(path);
    FormCreateS0View view(*this);
    log_focus();
    CreateS0Result result = create_s0(request, view);
    loadfile = result.loadfile;
    if (result.file_found) {
      QStringList lines;
      for (const std::string& l : result.lines) lines.append(local(l));
      RichEdit2->setLines(std::move(lines));
    }
  });
}

}  // namespace mrx
