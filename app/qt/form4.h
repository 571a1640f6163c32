// The settings window: five groups of the instrument's settings, each change
// sent at once; the instrument's reply line in the status bar.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace mrx {

class UpDown;

inline constexpr char kSettingsCaption[] = "MRX5-V01 Settings";
inline constexpr int kSettingsClientWidth = 647;
inline constexpr int kSettingsClientHeight = 533;

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  // Controls, with the original form's names.
  QGroupBox* GroupBox1 = nullptr;  // UNITS
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // ALT
  QComboBox* ComboBox2 = nullptr;  // ROC
  QComboBox* ComboBox3 = nullptr;  // BAR
  QComboBox* ComboBox4 = nullptr;  // TEMP
  QComboBox* ComboBox5 = nullptr;  // SOG

  QGroupBox* GroupBox2 = nullptr;  // ALARM
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  QLineEdit* Edit2 = nullptr;  // ALTH
  QLineEdit* Edit3 = nullptr;  // ALTL
  QLineEdit* Edit4 = nullptr;  // CLMB
  QLineEdit* Edit5 = nullptr;  // DESC
  QLineEdit* Edit6 = nullptr;  // TOPT
  UpDown* UpDown1 = nullptr;
  UpDown* UpDown2 = nullptr;
  UpDown* UpDown3 = nullptr;
  UpDown* UpDown4 = nullptr;
  UpDown* UpDown5 = nullptr;

  QGroupBox* GroupBox3 = nullptr;  // FUNCS
  QLabel* Label11 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label13 = nullptr;
  QLabel* Label14 = nullptr;
  QComboBox* ComboBox11 = nullptr;  // AUT
  QComboBox* ComboBox12 = nullptr;  // FRS
  QComboBox* ComboBox13 = nullptr;  // AOF
  QLineEdit* Edit1 = nullptr;       // DAT
  UpDown* UpDown6 = nullptr;

  QGroupBox* GroupBox4 = nullptr;  // VARIO
  QLabel* Label15 = nullptr;
  QLabel* Label16 = nullptr;
  QLabel* Label17 = nullptr;
  QLabel* Label18 = nullptr;
  QLineEdit* Edit7 = nullptr;      // RESP
  UpDown* UpDown7 = nullptr;
  QComboBox* ComboBox6 = nullptr;  // AUDIO
  QLineEdit* Edit8 = nullptr;      // CLMBT
  UpDown* UpDown8 = nullptr;
  QLineEdit* Edit9 = nullptr;  // DESCT
  UpDown* UpDown9 = nullptr;

  QGroupBox* GroupBox5 = nullptr;  // TOPT Code
  QLabel* Label19 = nullptr;
  QLabel* Label20 = nullptr;
  QLabel* Label21 = nullptr;
  QLabel* Label22 = nullptr;
  QLabel* Label23 = nullptr;
  QLabel* Label24 = nullptr;
  QLineEdit* Edit10 = nullptr;  // TOP1
  QLineEdit* Edit11 = nullptr;  // TOP2
  QLineEdit* Edit12 = nullptr;  // TOP3
  QLineEdit* Edit13 = nullptr;  // TOP4
  QLineEdit* Edit14 = nullptr;  // AMB1
  QLineEdit* Edit15 = nullptr;  // AMB2

  QPushButton* Button6 = nullptr;  // Set Imperial defaults
  QPushButton* Button2 = nullptr;  // Set Metric defaults
  QPushButton* Button5 = nullptr;  // Upload Settings
  QPushButton* Button4 = nullptr;  // LoadFromFile
  QPushButton* Button3 = nullptr;  // SaveToFile
  QPushButton* Button1 = nullptr;  // Close
  QStatusBar* StatusBar1 = nullptr;

  // The spinners in their numbering (UpDown1 first), the code fields
  // likewise (Edit10 first).
  std::array<UpDown*, 9> spinners() const;
  std::array<QLineEdit*, 6> code_fields() const;

  QString status_text() const;
  void set_status_text(const QString& text);

  // A text field's font colour.
  static QColor font_colour(const QLineEdit* edit);
  static void set_font_colour(QLineEdit* edit, const QColor& colour);

 private:
  void build_controls();

  QLabel* status_panel_ = nullptr;
};

}  // namespace mrx
