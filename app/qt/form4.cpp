#include "app/qt/form4.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QShowEvent>
#include <QStringList>
#include <exception>
#include <stdexcept>

#include "app/qt/updown.h"
#include "app/qt/widgets.h"
#include "settings/commands.h"

namespace mrx {

namespace {

// Geometry of the client area: three groups in the top row, two below, the
// buttons at the lower right, the status bar along the bottom.
constexpr int kTopY = 8, kTopH = 241;
constexpr int kBottomY = 257, kBottomH = 249;
constexpr int kLeftX = 8, kLeftW = 201;
constexpr int kMidX = 217, kMidW = 209;
constexpr int kRightX = 434, kRightW = 205;
constexpr int kRowY = 28, kRowStep = 42;  // rows of the four-to-five-row groups
constexpr int kCodeRowY = 26, kCodeRowStep = 36;
constexpr int kLabelX = 12, kLabelW = 48, kFieldX = 64, kRowH = 21;
constexpr int kListW = 120, kValueW = 103, kSpinW = 17, kCodeW = 80;
constexpr int kButtonX = 458, kButtonY = 265, kButtonStep = 40, kButtonW = 160, kButtonH = 25;
constexpr int kStatusH = 19;

int row_y(int row) { return kRowY + row * kRowStep; }

QGroupBox* group(QWidget* parent, const char* name, const char* title, int x, int y, int w,
                 int h) {
  auto* g = new QGroupBox(QString::fromLatin1(title), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setGeometry(x, y, w, h);
  return g;
}

QLabel* label(QGroupBox* g, const char* name, const char* text, const char* hint, int y) {
  auto* l = new QLabel(QString::fromLatin1(text), g);
  l->setObjectName(QString::fromLatin1(name));
  if (hint) l->setToolTip(QString::fromLatin1(hint));
  l->setGeometry(kLabelX, y + 3, kLabelW, kRowH - 6);
  return l;
}

// A pick list with the entries of a settings field. It takes no typed text,
// so a pick is always one of its entries.
QComboBox* make_list(QGroupBox* g, const char* name, int field, int y) {
  auto* c = new QComboBox(g);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(false);
  for (std::string_view e : entry_texts(field))
    c->addItem(QString::fromLatin1(e.data(), static_cast<qsizetype>(e.size())));
  c->setGeometry(kFieldX, y, kListW, kRowH);
  return c;
}

// A read-only value field with its spinner to the right.
QLineEdit* make_value(QGroupBox* g, const char* edit_name, const char* spin_name, int y,
                      UpDown** spinner) {
  auto* e = new QLineEdit(g);
  e->setObjectName(QString::fromLatin1(edit_name));
  e->setReadOnly(true);
  e->setGeometry(kFieldX, y, kValueW, kRowH);
  auto* s = new UpDown(g);
  s->setObjectName(QString::fromLatin1(spin_name));
  s->setGeometry(kFieldX + kValueW, y, kSpinW, kRowH);
  *spinner = s;
  return e;
}

QLineEdit* make_code(QGroupBox* g, const char* name, int y) {
  auto* e = new QLineEdit(g);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(4);
  e->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), e));
  e->setGeometry(kFieldX, y, kCodeW, kRowH);
  return e;
}

QString latin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The wait cursor while a handler blocks the window thread.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { release(); }
  void release() {
    if (held_) QApplication::restoreOverrideCursor();
    held_ = false;
  }

 private:
  bool held_ = true;
};

}  // namespace

TForm4::TForm4(AppEnv& env, Link& link, const std::string& selport, QWidget* parent)
    : QDialog(parent), env_(env), selport_(selport), presenter_(*this, link) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QString::fromLatin1(Form4Presenter::kCaption));
  setFont(window_font());
  setModal(true);
  build_controls();
  setFixedSize(kSettingsClientWidth, kSettingsClientHeight);

  presenter_.refresh_view();
  connect_controls();
}

TForm4::~TForm4() = default;

void TForm4::build_controls() {
  GroupBox1 = group(this, "GroupBox1", " UNITS ", kLeftX, kTopY, kLeftW, kTopH);
  Label1 = label(GroupBox1, "Label1", "ALT", "Altitude Unit", row_y(0));
  Label2 = label(GroupBox1, "Label2", "ROC", "Rate of Climb Unit", row_y(1));
  Label3 = label(GroupBox1, "Label3", "BAR", "Barometric Setting Unit", row_y(2));
  Label4 = label(GroupBox1, "Label4", "TEMP", "Temperature Unit", row_y(3));
  Label5 = label(GroupBox1, "Label5", "SOG", "Speed Over Ground Unit", row_y(4));
  ComboBox1 = make_list(GroupBox1, "ComboBox1", F_alt, row_y(0));
  ComboBox2 = make_list(GroupBox1, "ComboBox2", F_roc, row_y(1));
  ComboBox3 = make_list(GroupBox1, "ComboBox3", F_bar, row_y(2));
  ComboBox4 = make_list(GroupBox1, "ComboBox4", F_temp, row_y(3));
  ComboBox5 = make_list(GroupBox1, "ComboBox5", F_sog, row_y(4));

  GroupBox2 = group(this, "GroupBox2", " ALARM ", kMidX, kTopY, kMidW, kTopH);
  Label6 = label(GroupBox2, "Label6", "ALTH", "Altitude High Warning", row_y(0));
  Label7 = label(GroupBox2, "Label7", "ALTL", "Altitude Low Warning", row_y(1));
  Label8 = label(GroupBox2, "Label8", "CLMB", "Climb Warning", row_y(2));
  Label9 = label(GroupBox2, "Label9", "DESC", "Descend Warning", row_y(3));
  Label10 = label(GroupBox2, "Label10", "TOPT", "Top Temp Warning", row_y(4));
  Edit2 = make_value(GroupBox2, "Edit2", "UpDown1", row_y(0), &UpDown1);
  Edit3 = make_value(GroupBox2, "Edit3", "UpDown2", row_y(1), &UpDown2);
  Edit4 = make_value(GroupBox2, "Edit4", "UpDown3", row_y(2), &UpDown3);
  Edit5 = make_value(GroupBox2, "Edit5", "UpDown4", row_y(3), &UpDown4);
  Edit6 = make_value(GroupBox2, "Edit6", "UpDown5", row_y(4), &UpDown5);

  GroupBox3 = group(this, "GroupBox3", " FUNCS ", kRightX, kTopY, kRightW, kTopH);
  Label11 = label(GroupBox3, "Label11", "AUT", "Altitude Unit Toggle", row_y(0));
  Label12 = label(GroupBox3, "Label12", "FRS", "Flight Recorder Start", row_y(1));
  Label13 = label(GroupBox3, "Label13", "AOF", "Auto Off", row_y(2));
  Label14 = label(GroupBox3, "Label14", "DAT", "GPS Datum", row_y(3));
  ComboBox11 = make_list(GroupBox3, "ComboBox11", F_aut, row_y(0));
  ComboBox12 = make_list(GroupBox3, "ComboBox12", F_frs, row_y(1));
  ComboBox13 = make_list(GroupBox3, "ComboBox13", F_aof, row_y(2));
  Edit1 = make_value(GroupBox3, "Edit1", "UpDown6", row_y(3), &UpDown6);

  GroupBox4 = group(this, "GroupBox4", " VARIO ", kLeftX, kBottomY, kLeftW, kBottomH);
  Label15 = label(GroupBox4, "Label15", "RESP", nullptr, row_y(0));
  Label16 = label(GroupBox4, "Label16", "AUDIO", nullptr, row_y(1));
  Label17 = label(GroupBox4, "Label17", "CLMBT", nullptr, row_y(2));
  Label18 = label(GroupBox4, "Label18", "DESCT", nullptr, row_y(3));
  Edit7 = make_value(GroupBox4, "Edit7", "UpDown7", row_y(0), &UpDown7);
  ComboBox6 = make_list(GroupBox4, "ComboBox6", F_audio, row_y(1));
  Edit8 = make_value(GroupBox4, "Edit8", "UpDown8", row_y(2), &UpDown8);
  Edit9 = make_value(GroupBox4, "Edit9", "UpDown9", row_y(3), &UpDown9);

  GroupBox5 = group(this, "GroupBox5", " TOPT Code ", kMidX, kBottomY, kMidW, kBottomH);
  const char* code_labels[6][2] = {{"Label19", "TOP1"}, {"Label20", "TOP2"},
                                   {"Label21", "TOP3"}, {"Label22", "TOP4"},
                                   {"Label23", "AMB1"}, {"Label24", "AMB2"}};
  const char* code_names[6] = {"Edit10", "Edit11", "Edit12", "Edit13", "Edit14", "Edit15"};
  QLabel** code_label_slots[6] = {&Label19, &Label20, &Label21, &Label22, &Label23, &Label24};
  QLineEdit** code_slots[6] = {&Edit10, &Edit11, &Edit12, &Edit13, &Edit14, &Edit15};
  for (int i = 0; i < 6; ++i) {
    const int y = kCodeRowY + i * kCodeRowStep;
    *code_label_slots[i] = label(GroupBox5, code_labels[i][0], code_labels[i][1], nullptr, y);
    *code_slots[i] = make_code(GroupBox5, code_names[i], y);
  }

  const char* buttons[6][2] = {{"Button6", "Set Imperial defaults"},
                               {"Button2", "Set Metric defaults"},
                               {"Button5", "Upload Settings"},
                               {"Button4", "LoadFromFile"},
                               {"Button3", "SaveToFile"},
                               {"Button1", "Close"}};
  QPushButton** button_slots[6] = {&Button6, &Button2, &Button5, &Button4, &Button3, &Button1};
  for (int i = 0; i < 6; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(buttons[i][1]), this);
    b->setObjectName(QString::fromLatin1(buttons[i][0]));
    b->setAutoDefault(false);
    b->setGeometry(kButtonX, kButtonY + i * kButtonStep, kButtonW, kButtonH);
    *button_slots[i] = b;
  }

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  status_panel_ = new QLabel(StatusBar1);
  status_panel_->setTextFormat(Qt::PlainText);
  StatusBar1->addWidget(status_panel_, 1);
  StatusBar1->setGeometry(0, kSettingsClientHeight - kStatusH, kSettingsClientWidth, kStatusH);
}

void TForm4::connect_controls() {
  const std::array<UpDown*, 9> spins = spinners();
  for (int n = 1; n <= kSpinners; ++n)
    spins[static_cast<size_t>(n - 1)]->setHandler(
        [this, n](int proposed) { run([this, n, proposed] { presenter_.spinner_step(n, proposed); }); });
  for (int f = 0; f < kFields; ++f) {
    QComboBox* c = list(f);
    if (!c) continue;
    // activated: the user's picks only (also of the entry already shown).
    connect(c, &QComboBox::activated, this,
            [this, f](int index) { run([this, f, index] { presenter_.list_pick(f, index); }); });
  }
  const std::array<QLineEdit*, 6> codes = code_fields();
  for (int c = 0; c < kCodes; ++c) {
    // textEdited: the user's typing only; what the presenter shows runs nothing.
    connect(codes[static_cast<size_t>(c)], &QLineEdit::textEdited, this, [this, c](const QString& t) {
      run([this, c, t] { presenter_.code_edited(c, t.toLatin1().toStdString()); });
    });
  }
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
}

void TForm4::run(const std::function<void()>& handler) {
  WaitCursor wait;
  try {
    handler();
  } catch (const std::exception& e) {
    wait.release();
    env_.error(this, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    wait.release();
    env_.error(this, QString());
  }
}

// ---- showing and closing --------------------------------------------------

void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!open_) {
    open_ = true;
    FormShow();
  }
}

void TForm4::done(int result) {
  // Every way of closing (Close, Escape, the window's close box) ends here.
  if (open_) {
    open_ = false;
    FormClose();
  }
  QDialog::done(result);
}

void TForm4::FormShow() {
  run([this] { presenter_.FormShow(selport_); });
}

void TForm4::FormClose() {
  run([this] { presenter_.FormClose(); });
}

void TForm4::close_window() { done(QDialog::Rejected); }

// ---- buttons --------------------------------------------------------------

void TForm4::Button1Click() {
  run([this] { presenter_.Button1Click(); });
}

void TForm4::Button2Click() {
  run([this] { presenter_.Button2Click(); });
}

void TForm4::Button5Click() {
  run([this] { presenter_.Button5Click(); });
}

void TForm4::Button6Click() {
  run([this] { presenter_.Button6Click(); });
}

void TForm4::Button3Click() {
  QString path;
  if (!env_.run_file_dialog(this, presenter_.SaveDialog1, path)) return;
  run([this, path] {
    const std::string error = presenter_.SaveToFile(path.toLocal8Bit().toStdString());
    if (!error.empty()) throw std::runtime_error(error);
  });
}

void TForm4::Button4Click() {
  QString path;
  if (!env_.run_file_dialog(this, presenter_.OpenDialog1, path)) return;
  LoadOutcome out;
  run([this, path, &out] { out = presenter_.LoadFromFile(path.toLocal8Bit().toStdString()); });
  if (!out.read)
    env_.error(this, QString::fromLocal8Bit(out.error));
  else if (!out.differences.empty())
    env_.message(this, QStringLiteral("LoadFromFile"),
                 QString::fromLocal8Bit(differences_message(out.differences)));
}

// ---- what the presenter shows ---------------------------------------------

void TForm4::show_list(int field, int index, const std::string& text) {
  QComboBox* c = list(field);
  if (!c) return;
  const QSignalBlocker block(c);
  if (index < 0) c->setPlaceholderText(latin1(text));
  c->setCurrentIndex(index < c->count() ? index : -1);
}

void TForm4::show_spinner(int spinner, int minimum, int maximum, int position) {
  if (spinner < 1 || spinner > kSpinners) return;
  spinners()[static_cast<size_t>(spinner - 1)]->showState(minimum, maximum, position);
}

void TForm4::show_value(int spinner, const std::string& text) {
  if (QLineEdit* e = value_field(spinner)) e->setText(latin1(text));
}

void TForm4::show_code(int code, const std::string& text, CodeColour colour) {
  if (code < 0 || code >= kCodes) return;
  QLineEdit* e = code_fields()[static_cast<size_t>(code)];
  const QString t = latin1(text);
  if (e->text() != t) e->setText(t);  // an equal text keeps the cursor where it is
  QPalette p = e->palette();
  p.setColor(QPalette::Text, QColor::fromRgb(static_cast<QRgb>(colour)));
  e->setPalette(p);
}

void TForm4::show_status(const std::string& text) {
  // Replies are bytes; one line.
  QString line = latin1(text);
  const qsizetype cut = line.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  if (cut >= 0) line.truncate(cut);
  status_panel_->setText(line);
}

// ---- controls by number ---------------------------------------------------

std::array<UpDown*, 9> TForm4::spinners() const {
  return {UpDown1, UpDown2, UpDown3, UpDown4, UpDown5, UpDown6, UpDown7, UpDown8, UpDown9};
}

QLineEdit* TForm4::value_field(int spinner) const {
  const std::array<QLineEdit*, 9> fields = {Edit2, Edit3, Edit4, Edit5, Edit6,
                                            Edit1, Edit7, Edit8, Edit9};
  if (spinner < 1 || spinner > kSpinners) return nullptr;
  return fields[static_cast<size_t>(spinner - 1)];
}

std::array<QLineEdit*, 6> TForm4::code_fields() const {
  return {Edit10, Edit11, Edit12, Edit13, Edit14, Edit15};
}

QComboBox* TForm4::list(int field) const {
  switch (field) {
    case F_alt: return ComboBox1;
    case F_roc: return ComboBox2;
    case F_bar: return ComboBox3;
    case F_temp: return ComboBox4;
    case F_sog: return ComboBox5;
    case F_aut: return ComboBox11;
    case F_frs: return ComboBox12;
    case F_aof: return ComboBox13;
    case F_audio: return ComboBox6;
    default: return nullptr;
  }
}

QString TForm4::status_text() const { return status_panel_->text(); }

QColor TForm4::font_colour(const QLineEdit* edit) {
  return edit->palette().color(QPalette::Text);
}

}  // namespace mrx
