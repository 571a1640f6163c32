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

// A code field: digits only, as many as the setting's width.
QLineEdit* make_code(QGroupBox* g, const char* name, int digits, int y) {
  auto* e = new QLineEdit(g);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(digits);
  e->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), e));
  e->setGeometry(kFieldX, y, kCodeW, kRowH);
  return e;
}

QString latin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The normal cursor while a box waits for the user inside a handler.
class WaitCursorPause {
 public:
  WaitCursorPause() : held_(QApplication::overrideCursor() != nullptr) {
    if (held_) QApplication::restoreOverrideCursor();
  }
  ~WaitCursorPause() {
    if (held_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  WaitCursorPause(const WaitCursorPause&) = delete;
  WaitCursorPause& operator=(const WaitCursorPause&) = delete;

 private:
  bool held_;
};

// The wait cursor while a handler blocks the window thread.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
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
  // Each group box of the shared table with its settings, each setting's
  // label and control under the names its row gives.
  const QRect places[] = {{kLeftX, kTopY, kLeftW, kTopH},
                          {kMidX, kTopY, kMidW, kTopH},
                          {kRightX, kTopY, kRightW, kTopH},
                          {kLeftX, kBottomY, kLeftW, kBottomH},
                          {kMidX, kBottomY, kMidW, kBottomH}};
  int next_label = 0;
  for (size_t g = 0; g < kForm4Groups.size(); ++g) {
    const Form4Group& grp = kForm4Groups[g];
    const QRect& at = places[g];
    const std::string name = "GroupBox" + std::to_string(g + 1);
    QGroupBox* box = group(this, name.c_str(), grp.caption, at.x(), at.y(), at.width(), at.height());
    for (int i = 0; i < grp.rows; ++i) {
      const Setting& r = setting(grp.field[static_cast<size_t>(i)]);
      Controls& c = controls_[static_cast<size_t>(r.field)];
      const int y = r.control == Control::code ? kCodeRowY + i * kCodeRowStep : row_y(i);
      label(box, ("Label" + std::to_string(++next_label)).c_str(), r.label, r.hint, y);
      switch (r.control) {
        case Control::list:
          c.list = make_list(box, ("ComboBox" + std::to_string(r.number)).c_str(), r.field, y);
          break;
        case Control::spinner:
          c.value = make_value(box, ("Edit" + std::to_string(r.value_edit)).c_str(),
                               ("UpDown" + std::to_string(r.number)).c_str(), y, &c.spinner);
          break;
        case Control::code:
          c.code = make_code(box, ("Edit" + std::to_string(r.number)).c_str(), r.digits, y);
          break;
      }
    }
  }

  for (size_t i = 0; i < kForm4Buttons.size(); ++i) {
    const Form4Button& fb = kForm4Buttons[i];
    auto* b = new QPushButton(QString::fromLatin1(fb.text), this);
    b->setObjectName(QString::fromLatin1("Button") + QString::number(fb.number));
    b->setAutoDefault(false);
    b->setGeometry(kButtonX, kButtonY + static_cast<int>(i) * kButtonStep, kButtonW, kButtonH);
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
  for (int f = 0; f < kFields; ++f) {
    const Controls& c = controls(f);
    if (c.spinner)
      c.spinner->setHandler(
          [this, f](int proposed) { run([this, f, proposed] { presenter_.move_spinner(f, proposed); }); });
    // activated: the user's picks only (also of the entry already shown).
    if (c.list)
      connect(c.list, &QComboBox::activated, this,
              [this, f](int index) { run([this, f, index] { presenter_.list_pick(f, index); }); });
    // textEdited: the user's typing only; what the presenter shows runs nothing.
    if (c.code)
      connect(c.code, &QLineEdit::textEdited, this, [this, f](const QString& t) {
        run([this, f, t] { presenter_.code_edited(f, t.toLatin1().toStdString()); });
      });
  }
  const std::pair<int, void (TForm4::*)()> clicks[] = {
      {1, &TForm4::Button1Click}, {2, &TForm4::Button2Click}, {3, &TForm4::Button3Click},
      {4, &TForm4::Button4Click}, {5, &TForm4::Button5Click}, {6, &TForm4::Button6Click}};
  for (const auto& [number, click] : clicks) {
    const std::string name = "Button" + std::to_string(number);
    connect(control<QPushButton>(name.c_str()), &QPushButton::clicked, this,
            [this, click] { (this->*click)(); });
  }
}

const TForm4::Controls& TForm4::controls(int field) const {
  static const Controls none;
  return field >= 0 && field < kFields ? controls_[static_cast<size_t>(field)] : none;
}

void TForm4::run(const std::function<void()>& handler) {
  WaitCursor wait;
  run_shown(*this, handler);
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
  run([this, path] { presenter_.SaveToFile(path.toLocal8Bit().toStdString()); });
}

void TForm4::Button4Click() {
  QString path;
  if (!env_.run_file_dialog(this, presenter_.OpenDialog1, path)) return;
  run([this, path] { presenter_.LoadFromFile(path.toLocal8Bit().toStdString()); });
}

// ---- what the presenter shows ---------------------------------------------

void TForm4::show_list(int field, int index, const std::string& text) {
  QComboBox* c = list(field);
  if (!c) return;
  const QSignalBlocker block(c);
  if (index < 0) c->setPlaceholderText(latin1(text));
  c->setCurrentIndex(index < c->count() ? index : -1);
}

void TForm4::show_spinner(int field, int minimum, int maximum, int position) {
  if (UpDown* s = spinner(field)) s->showState(minimum, maximum, position);
}

void TForm4::show_value(int field, const std::string& text) {
  if (QLineEdit* e = value_field(field)) e->setText(latin1(text));
}

void TForm4::show_code(int field, const std::string& text, CodeColour colour) {
  QLineEdit* e = code_field(field);
  if (!e) return;
  const QString t = latin1(text);
  if (e->text() != t) e->setText(t);  // an equal text keeps the cursor where it is
  QPalette p = e->palette();
  p.setColor(QPalette::Text, QColor::fromRgb(static_cast<QRgb>(colour)));
  e->setPalette(p);
}

// Replies are bytes: Latin-1, one line (the presenter cut it).
void TForm4::show_status(const std::string& text) { status_panel_->setText(latin1(text)); }

void TForm4::show_error(const std::string& text) {
  WaitCursorPause pause;
  env_.error(this, QString::fromLocal8Bit(text));
}

void TForm4::show_message(const std::string& title, const std::string& text) {
  WaitCursorPause pause;
  env_.message(this, QString::fromLocal8Bit(title), QString::fromLocal8Bit(text));
}

bool TForm4::ask_yes_no(const std::string& title, const std::string& text) {
  WaitCursorPause pause;
  return env_.ask_yes_no(this, QString::fromLocal8Bit(title), QString::fromLocal8Bit(text));
}

QString TForm4::status_text() const { return status_panel_->text(); }

QColor TForm4::font_colour(const QLineEdit* edit) {
  return edit->palette().color(QPalette::Text);
}

}  // namespace mrx
