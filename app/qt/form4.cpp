#include "app/qt/form4.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QStringList>

#include "app/qt/updown.h"
#include "app/qt/widgets.h"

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

QComboBox* list(QGroupBox* g, const char* name, const QStringList& entries, int y) {
  auto* c = new QComboBox(g);
  c->setObjectName(QString::fromLatin1(name));
  // A pick list: no typed text, so a handler always sees an entry.
  c->setEditable(false);
  c->addItems(entries);
  c->setGeometry(kFieldX, y, kListW, kRowH);
  return c;
}

// A read-only value field with its spinner to the right.
QLineEdit* value_field(QGroupBox* g, const char* edit_name, const char* spin_name, int y,
                       int min, int max, UpDown** spinner) {
  auto* e = new QLineEdit(QStringLiteral("0"), g);
  e->setObjectName(QString::fromLatin1(edit_name));
  e->setReadOnly(true);
  e->setGeometry(kFieldX, y, kValueW, kRowH);
  auto* s = new UpDown(g);
  s->setObjectName(QString::fromLatin1(spin_name));
  s->setMinimum(min);
  s->setMaximum(max);
  s->setGeometry(kFieldX + kValueW, y, kSpinW, kRowH);
  *spinner = s;
  return e;
}

QLineEdit* code_field(QGroupBox* g, const char* name, int y) {
  auto* e = new QLineEdit(g);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(4);
  e->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), e));
  e->setText(QStringLiteral("0000"));
  e->setGeometry(kFieldX, y, kCodeW, kRowH);
  return e;
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QString::fromLatin1(kSettingsCaption));
  setFont(window_font());
  setModal(true);
  build_controls();
  setFixedSize(kSettingsClientWidth, kSettingsClientHeight);
}

TForm4::~TForm4() = default;

void TForm4::build_controls() {
  GroupBox1 = group(this, "GroupBox1", " UNITS ", kLeftX, kTopY, kLeftW, kTopH);
  Label1 = label(GroupBox1, "Label1", "ALT", "Altitude Unit", row_y(0));
  Label2 = label(GroupBox1, "Label2", "ROC", "Rate of Climb Unit", row_y(1));
  Label3 = label(GroupBox1, "Label3", "BAR", "Barometric Setting Unit", row_y(2));
  Label4 = label(GroupBox1, "Label4", "TEMP", "Temperature Unit", row_y(3));
  Label5 = label(GroupBox1, "Label5", "SOG", "Speed Over Ground Unit", row_y(4));
  ComboBox1 = list(GroupBox1, "ComboBox1", {"feet", "meter"}, row_y(0));
  ComboBox2 = list(GroupBox1, "ComboBox2", {"fpm", "mps"}, row_y(1));
  ComboBox3 = list(GroupBox1, "ComboBox3", {"inHg", "hPa"}, row_y(2));
  ComboBox4 = list(GroupBox1, "ComboBox4", {"fahr", "cent"}, row_y(3));
  ComboBox5 = list(GroupBox1, "ComboBox5", {"knot", "mps", "kmh", "mph"}, row_y(4));
  ComboBox1->setCurrentIndex(0);
  ComboBox2->setCurrentIndex(0);
  ComboBox3->setCurrentIndex(0);
  ComboBox4->setPlaceholderText(QStringLiteral("Fahr"));
  ComboBox4->setCurrentIndex(-1);
  ComboBox5->setCurrentIndex(0);

  // Ranges at creation follow the units of the settings record at program
  // start (meter, fpm, Celsius), whatever the lists show.
  GroupBox2 = group(this, "GroupBox2", " ALARM ", kMidX, kTopY, kMidW, kTopH);
  Label6 = label(GroupBox2, "Label6", "ALTH", "Altitude High Warning", row_y(0));
  Label7 = label(GroupBox2, "Label7", "ALTL", "Altitude Low Warning", row_y(1));
  Label8 = label(GroupBox2, "Label8", "CLMB", "Climb Warning", row_y(2));
  Label9 = label(GroupBox2, "Label9", "DESC", "Descend Warning", row_y(3));
  Label10 = label(GroupBox2, "Label10", "TOPT", "Top Temp Warning", row_y(4));
  Edit2 = value_field(GroupBox2, "Edit2", "UpDown1", row_y(0), 0, 45, &UpDown1);
  Edit3 = value_field(GroupBox2, "Edit3", "UpDown2", row_y(1), 0, 45, &UpDown2);
  Edit4 = value_field(GroupBox2, "Edit4", "UpDown3", row_y(2), 0, 80, &UpDown3);
  Edit5 = value_field(GroupBox2, "Edit5", "UpDown4", row_y(3), 0, 80, &UpDown4);
  Edit6 = value_field(GroupBox2, "Edit6", "UpDown5", row_y(4), 0, 70, &UpDown5);

  GroupBox3 = group(this, "GroupBox3", " FUNCS ", kRightX, kTopY, kRightW, kTopH);
  Label11 = label(GroupBox3, "Label11", "AUT", "Altitude Unit Toggle", row_y(0));
  Label12 = label(GroupBox3, "Label12", "FRS", "Flight Recorder Start", row_y(1));
  Label13 = label(GroupBox3, "Label13", "AOF", "Auto Off", row_y(2));
  Label14 = label(GroupBox3, "Label14", "DAT", "GPS Datum", row_y(3));
  ComboBox11 = list(GroupBox3, "ComboBox11", {"off", "static", "timeout"}, row_y(0));
  ComboBox12 = list(GroupBox3, "ComboBox12", {"off", "pon", "toff", "toff/C", "lap/C"}, row_y(1));
  ComboBox13 = list(GroupBox3, "ComboBox13", {"off", "on"}, row_y(2));
  ComboBox11->setCurrentIndex(0);
  ComboBox12->setCurrentIndex(0);
  ComboBox13->setCurrentIndex(0);
  Edit1 = value_field(GroupBox3, "Edit1", "UpDown6", row_y(3), 0, 222, &UpDown6);

  GroupBox4 = group(this, "GroupBox4", " VARIO ", kLeftX, kBottomY, kLeftW, kBottomH);
  Label15 = label(GroupBox4, "Label15", "RESP", nullptr, row_y(0));
  Label16 = label(GroupBox4, "Label16", "AUDIO", nullptr, row_y(1));
  Label17 = label(GroupBox4, "Label17", "CLMBT", nullptr, row_y(2));
  Label18 = label(GroupBox4, "Label18", "DESCT", nullptr, row_y(3));
  Edit7 = value_field(GroupBox4, "Edit7", "UpDown7", row_y(0), 12, 60, &UpDown7);
  ComboBox6 = list(GroupBox4, "ComboBox6", {"off", "on"}, row_y(1));
  ComboBox6->setPlaceholderText(QStringLiteral("off"));
  ComboBox6->setCurrentIndex(-1);
  Edit8 = value_field(GroupBox4, "Edit8", "UpDown8", row_y(2), 2, 80, &UpDown8);
  Edit9 = value_field(GroupBox4, "Edit9", "UpDown9", row_y(3), 2, 80, &UpDown9);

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
    *code_slots[i] = code_field(GroupBox5, code_names[i], y);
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

std::array<UpDown*, 9> TForm4::spinners() const {
  return {UpDown1, UpDown2, UpDown3, UpDown4, UpDown5, UpDown6, UpDown7, UpDown8, UpDown9};
}

std::array<QLineEdit*, 6> TForm4::code_fields() const {
  return {Edit10, Edit11, Edit12, Edit13, Edit14, Edit15};
}

QString TForm4::status_text() const { return status_panel_->text(); }

void TForm4::set_status_text(const QString& text) {
  // One line: a reply that carries a line break shows up to it.
  QString line = text;
  const qsizetype cut = line.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  if (cut >= 0) line.truncate(cut);
  status_panel_->setText(line);
}

QColor TForm4::font_colour(const QLineEdit* edit) {
  return edit->palette().color(QPalette::Text);
}

void TForm4::set_font_colour(QLineEdit* edit, const QColor& colour) {
  QPalette p = edit->palette();
  p.setColor(QPalette::Text, colour);
  edit->setPalette(p);
}

}  // namespace mrx
