#include "app/qt/form1.h"

#include <QAction>
#include <QDialog>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include "app/qt/morva.h"
#include "app/qt/widgets.h"
#include "forms/form1_layout.h"
#include "files/text_bytes.h"

namespace mrx {

namespace {

QString local(const std::string& s) { return QString::fromLocal8Bit(s); }
// A log line: the instrument's bytes are shown as they are, as Latin-1 where
// they are not UTF-8, never replaced by the locale's decoding.
QString log_text(const std::string& s) { return QString::fromUtf8(display_utf8(s)); }
std::string local8(const QString& s) { return s.toLocal8Bit().toStdString(); }
QRect qrect(const Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

TForm1::TForm1(AppEnv& env, QWidget* parent) : QMainWindow(parent), env_(env) {
  setWindowTitle(QString::fromUtf8(kForm1Caption));
  setFont(window_font());
  build_controls();
  build_menu();
  presenter_ = std::make_unique<Form1>(env, *this);
  presenter_->FormCreate();
  // Client area 646 x 412 below the menu bar, at the top-left of the screen.
  resize(kForm1ClientWidth, kForm1ClientHeight + MainMenu1->sizeHint().height());
  move(0, 0);
}

TForm1::~TForm1() = default;

void TForm1::build_controls() {
  client_ = new QWidget(this);
  setCentralWidget(client_);
  client_->installEventFilter(this);

  RichEdit1 = new QPlainTextEdit(client_);
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  RichEdit1->setFocusPolicy(Qt::StrongFocus);
  RichEdit1->setFont(font());

  ProgressBar1 = new QProgressBar(client_);
  ProgressBar1->setTextVisible(false);

  Button2 = new QPushButton(client_);

  ComboBox1 = new QComboBox(client_);
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  // No inline completion: what the field shows is what selport holds.
  ComboBox1->setCompleter(nullptr);
  auto* combo_style = new NarrowComboStyle();
  combo_style->setParent(ComboBox1);
  ComboBox1->setStyle(combo_style);

  RichEdit2 = new QWidget(client_);
  Button5 = new QPushButton(client_);
  Button1 = new QPushButton(client_);
  Shape1 = new ResultShape(client_);

  QWidget* previous = nullptr;
  for (const Form1Item& item : form1_layout()) {
    QWidget* w = widget(item.control);
    w->setObjectName(QString::fromLatin1(item.name));
    w->setGeometry(qrect(item.design));
    if (*item.hint) w->setToolTip(QString::fromLatin1(item.hint));
    w->setVisible(item.visible);
    if (previous) setTabOrder(previous, w);  // the tab order is the table's
    previous = w;
  }

  connect(Button2, &QPushButton::clicked, this, [this] { presenter_->Button2Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { presenter_->Button5Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { presenter_->Button1Click(); });
  // Only the user's changes: choosing an entry or typing.
  auto changed = [this](const QString& t) {
    presenter_->ComboBox1Change(local8(t), ComboBox1->currentIndex());
  };
  connect(ComboBox1, &QComboBox::textActivated, this, changed);
  connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, changed);
}

void TForm1::build_menu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  QMenu** menus[] = {&Setti1, &Print1, &Loadfile1, &Util1};
  const char* menu_names[] = {"Setti1", "Print1", "Loadfile1", "Util1"};
  QAction** actions[] = {&Setup1, &Report1, &Import1, &CreateS01};
  const char* action_names[] = {"Setup1", "Report1", "Import1", "CreateS01"};
  const std::vector<Form1MenuEntry>& entries = form1_menu();
  for (size_t i = 0; i < entries.size() && i < 4; ++i) {
    *menus[i] = MainMenu1->addMenu(QString::fromUtf8(entries[i].menu));
    (*menus[i])->setObjectName(QString::fromLatin1(menu_names[i]));
    *actions[i] = (*menus[i])->addAction(QString::fromUtf8(entries[i].entry));
    (*actions[i])->setObjectName(QString::fromLatin1(action_names[i]));
  }
  connect(Setup1, &QAction::triggered, this, [this] { presenter_->Setup1Click(); });
  connect(Report1, &QAction::triggered, this, [this] { presenter_->Report1Click(); });
  connect(Import1, &QAction::triggered, this, [this] { presenter_->Import1Click(); });
  connect(CreateS01, &QAction::triggered, this, [this] { presenter_->CreateS01Click(); });
}

QWidget* TForm1::widget(Form1Control control) const {
  switch (control) {
    case Form1Control::RichEdit1: return RichEdit1;
    case Form1Control::ProgressBar1: return ProgressBar1;
    case Form1Control::Button2: return Button2;
    case Form1Control::ComboBox1: return ComboBox1;
    case Form1Control::RichEdit2: return RichEdit2;
    case Form1Control::Button5: return Button5;
    case Form1Control::Button1: return Button1;
    case Form1Control::Shape1: return Shape1;
    default: return nullptr;
  }
}

QAction* TForm1::action(Form1Control control) const {
  switch (control) {
    case Form1Control::Setup1: return Setup1;
    case Form1Control::Report1: return Report1;
    case Form1Control::Import1: return Import1;
    case Form1Control::CreateS01: return CreateS01;
    default: return nullptr;
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) apply_anchors();
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::apply_anchors() {
  for (const Form1Item& item : form1_layout()) {
    widget(item.control)->setGeometry(
        qrect(anchored(item.design, item.anchors, client_->width(), client_->height())));
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  presenter_->FormShow();  // the first time only
  // Without a current folder the program does not start.
  if (presenter_->start_refused()) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (presenter_->FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

QStringList TForm1::log_lines() const {
  if (RichEdit1->document()->isEmpty()) return {};
  return RichEdit1->toPlainText().split(QLatin1Char('\n'));
}

// ---- Form1View ----------------------------------------------------------------

void TForm1::set_text(Form1Control control, const std::string& text) {
  if (auto* b = qobject_cast<QPushButton*>(widget(control))) b->setText(local(text));
  if (QAction* a = action(control)) a->setText(local(text));
}

void TForm1::set_enabled(Form1Control control, bool enabled) {
  if (QWidget* w = widget(control)) w->setEnabled(enabled);
  if (QAction* a = action(control)) a->setEnabled(enabled);
}

void TForm1::log_clear() { RichEdit1->clear(); }

void TForm1::log_add(const std::string& line) { RichEdit1->appendPlainText(log_text(line)); }

void TForm1::log_load(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& l : lines) text.append(log_text(l));
  RichEdit1->setPlainText(text.join(QLatin1Char('\n')));
}

void TForm1::log_focus() { RichEdit1->setFocus(Qt::OtherFocusReason); }

void TForm1::progress_max(int max) { ProgressBar1->setMaximum(max); }

void TForm1::progress_pos(int pos) { ProgressBar1->setValue(pos); }

void TForm1::indicator(Indicator state) {
  switch (state) {
    case Indicator::hidden:
      Shape1->hide();
      break;
    case Indicator::success:
      Shape1->setColors(kSuccessColours);
      Shape1->show();
      break;
    case Indicator::fail:
      Shape1->setColors(kFailColours);
      Shape1->show();
      break;
  }
}

void TForm1::show_ports(const std::vector<std::string>& items, int selected,
                        const std::string& text) {
  const QSignalBlocker block(ComboBox1);
  ComboBox1->clear();
  for (const std::string& p : items) ComboBox1->addItem(local(p));
  ComboBox1->setCurrentIndex(selected);
  ComboBox1->setEditText(local(text));
  ComboBox1->lineEdit()->setCursorPosition(0);  // a long name shows its start
}

void TForm1::message(const std::string& title, const std::string& text) {
  env_.message(this, local(title), local(text));
}

bool TForm1::ask_yes_no(const std::string& title, const std::string& text) {
  return env_.ask_yes_no(this, local(title), local(text));
}

void TForm1::error(const std::string& text) { env_.error(this, local(text)); }

std::optional<std::string> TForm1::open_file(const FileDialogSetup& dialog) {
  QString path;
  if (!env_.run_file_dialog(this, dialog, path)) return std::nullopt;
  return local8(path);
}

bool TForm1::print_log(const std::string& job_name) {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!PrintDialog1) PrintDialog1 = new QPrintDialog(printer_.get(), this);
  if (!env_.run_print_dialog(*PrintDialog1)) return false;
  printer_->setDocName(local(job_name));
  RichEdit1->print(printer_.get());
  return true;
}

std::string TForm1::print_failure() {
  if (!printer_ || printer_->printerState() != QPrinter::Error) return {};
  if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
    return "the file " + local8(printer_->outputFileName()) + " could not be written";
  return "the printer " + local8(printer_->printerName()) + " reported an error";
}

void TForm1::repaint() { QMainWindow::repaint(); }

void TForm1::show_settings() {
  if (settings_window_) settings_window_->exec();  // the result is not used
}

void TForm1::start_update(const UpdateJob& job) {
  auto* worker = new morva(true, this, job);
  connect(worker, &QThread::finished, this, [this] { presenter_->update_finished(); });
  worker->start();
}

}  // namespace mrx
