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
#include <map>
#include <stdexcept>
#include <string>

#include "app/qt/updown.h"
#include "app/qt/widgets.h"
#include "forms/form4_layout.h"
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
  // The controls of the shared table, by their control names.
  QGroupBox** groups[] = {&GroupBox1, &GroupBox2, &GroupBox3, &GroupBox4, &GroupBox5};
  const QRect places[] = {{kLeftX, kTopY, kLeftW, kTopH},
                          {kMidX, kTopY, kMidW, kTopH},
                          {kRightX, kTopY, kRightW, kTopH},
                          {kLeftX, kBottomY, kLeftW, kBottomH},
                          {kMidX, kBottomY, kMidW, kBottomH}};
  QLabel** labels[] = {&Label1,  &Label2,  &Label3,  &Label4,  &Label5,  &Label6,
                       &Label7,  &Label8,  &Label9,  &Label10, &Label11, &Label12,
                       &Label13, &Label14, &Label15, &Label16, &Label17, &Label18,
                       &Label19, &Label20, &Label21, &Label22, &Label23, &Label24};
  const std::map<int, std::pair<const char*, QComboBox**>> lists = {
      {F_alt, {"ComboBox1", &ComboBox1}},   {F_roc, {"ComboBox2", &ComboBox2}},
      {F_bar, {"ComboBox3", &ComboBox3}},   {F_temp, {"ComboBox4", &ComboBox4}},
      {F_sog, {"ComboBox5", &ComboBox5}},   {F_aut, {"ComboBox11", &ComboBox11}},
      {F_frs, {"ComboBox12", &ComboBox12}}, {F_aof, {"ComboBox13", &ComboBox13}},
      {F_audio, {"ComboBox6", &ComboBox6}}};
  // Spinner n: its value field and itself.
  const std::pair<const char*, QLineEdit**> values[] = {
      {nullptr, nullptr}, {"Edit2", &Edit2}, {"Edit3", &Edit3}, {"Edit4", &Edit4},
      {"Edit5", &Edit5},  {"Edit6", &Edit6}, {"Edit1", &Edit1}, {"Edit7", &Edit7},
      {"Edit8", &Edit8},  {"Edit9", &Edit9}};
  UpDown** spins[] = {nullptr,   &UpDown1, &UpDown2, &UpDown3, &UpDown4,
                      &UpDown5,  &UpDown6, &UpDown7, &UpDown8, &UpDown9};
  QLineEdit** codes[] = {&Edit10, &Edit11, &Edit12, &Edit13, &Edit14, &Edit15};
  int next_label = 0;
  for (size_t g = 0; g < kForm4Groups.size(); ++g) {
    const Form4Group& grp = kForm4Groups[g];
    const QRect& at = places[g];
    const std::string name = "GroupBox" + std::to_string(g + 1);
    QGroupBox* box = group(this, name.c_str(), grp.caption, at.x(), at.y(), at.width(), at.height());
    *groups[g] = box;
    for (int i = 0; i < grp.rows; ++i) {
      const Form4Row& r = grp.row[static_cast<size_t>(i)];
      const int y = r.control == Form4Control::code ? kCodeRowY + i * kCodeRowStep : row_y(i);
      const std::string label_name = "Label" + std::to_string(next_label + 1);
      *labels[next_label++] = label(box, label_name.c_str(), r.label, r.hint, y);
      switch (r.control) {
        case Form4Control::list: {
          const auto& [list_name, slot] = lists.at(r.index);
          *slot = make_list(box, list_name, r.index, y);
          break;
        }
        case Form4Control::spinner: {
          const std::string spin_name = "UpDown" + std::to_string(r.index);
          *values[r.index].second =
              make_value(box, values[r.index].first, spin_name.c_str(), y, spins[r.index]);
          break;
        }
        case Form4Control::code: {
          const std::string code_name = "Edit" + std::to_string(10 + r.index);
          *codes[r.index] = make_code(box, code_name.c_str(), y);
          break;
        }
      }
    }
  }

  QPushButton** button_slots[] = {nullptr, &Button1, &Button2, &Button3,
                                  &Button4, &Button5, &Button6};
  for (size_t i = 0; i < kForm4Buttons.size(); ++i) {
    const Form4Button& fb = kForm4Buttons[i];
    auto* b = new QPushButton(QString::fromLatin1(fb.text), this);
    b->setObjectName(QString::fromLatin1("Button") + QString::number(fb.number));
    b->setAutoDefault(false);
    b->setGeometry(kButtonX, kButtonY + static_cast<int>(i) * kButtonStep, kButtonW, kButtonH);
    *button_slots[fb.number] = b;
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
