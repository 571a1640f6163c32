// The settings window: five groups of the instrument's settings, each change
// sent at once; the instrument's reply line in the status bar. A view of
// Form4Presenter (forms/form4.h): it shows what the presenter tells it and
// hands it every user event; the rules of the window live there.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "app/qt/env.h"
#include "forms/form4.h"
#include "forms/settings_view.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace mrx {

class UpDown;

inline constexpr int kSettingsClientWidth = 647;
inline constexpr int kSettingsClientHeight = 533;

class TForm4 : public QDialog, private SettingsView {
  Q_OBJECT
 public:
  // selport: the program-wide port name, read at each showing.
  TForm4(AppEnv& env, Link& link, const std::string& selport, QWidget* parent = nullptr);
  ~TForm4() override;


  // Controls, by the settings window's control names (README: glossary).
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

  // Event handlers.
  void FormShow();
  void FormClose();
  void Button1Click();  // Close
  void Button2Click();  // Set Metric defaults
  void Button3Click();  // SaveToFile
  void Button4Click();  // LoadFromFile
  void Button5Click();  // Upload Settings
  void Button6Click();  // Set Imperial defaults

  // The spinners in their numbering (UpDown1 first), the value field of
  // each, the code fields (Edit10 first), the list of a settings field.
  std::array<UpDown*, 9> spinners() const;
  QLineEdit* value_field(int spinner) const;
  std::array<QLineEdit*, 6> code_fields() const;
  QComboBox* list(int field) const;

  QString status_text() const;

  // A text field's font colour.
  static QColor font_colour(const QLineEdit* edit);

  Form4Presenter& presenter() { return presenter_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void build_controls();
  void connect_controls();
  // Runs an event handler under the wait cursor; an error it raises is shown
  // in the error box.
  void run(const std::function<void()>& handler);

  // SettingsView
  void show_list(int field, int index, const std::string& text) override;
  void show_spinner(int spinner, int minimum, int maximum, int position) override;
  void show_value(int spinner, const std::string& text) override;
  void show_code(int code, const std::string& text, CodeColour colour) override;
  void show_status(const std::string& text) override;
  void close_window() override;

  AppEnv& env_;
  const std::string& selport_;
  QLabel* status_panel_ = nullptr;
  bool open_ = false;  // from FormShow to FormClose
  Form4Presenter presenter_;
};

}  // namespace mrx
