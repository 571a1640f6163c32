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


  // A control by its name: GroupBoxN, LabelN, ComboBoxN, EditN, UpDownN,
  // ButtonN (the names the settings rows and the layout give them).
  template <typename T>
  T* control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name), Qt::FindChildrenRecursively);
  }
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

  // The controls of a setting, by its field; null where it has none of the kind.
  QComboBox* list(int field) const { return controls(field).list; }
  UpDown* spinner(int field) const { return controls(field).spinner; }
  QLineEdit* value_field(int field) const { return controls(field).value; }
  QLineEdit* code_field(int field) const { return controls(field).code; }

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
  void show_spinner(int field, int minimum, int maximum, int position) override;
  void show_value(int field, const std::string& text) override;
  void show_code(int field, const std::string& text, CodeColour colour) override;
  void show_status(const std::string& text) override;
  void show_error(const std::string& text) override;
  void show_message(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  void close_window() override;

  struct Controls {
    QComboBox* list = nullptr;
    UpDown* spinner = nullptr;
    QLineEdit* value = nullptr;
    QLineEdit* code = nullptr;
  };
  const Controls& controls(int field) const;
  std::array<Controls, kFields> controls_{};

  AppEnv& env_;
  const std::string& selport_;
  QLabel* status_panel_ = nullptr;
  bool open_ = false;  // from FormShow to FormClose
  Form4Presenter presenter_;
};

}  // namespace mrx
