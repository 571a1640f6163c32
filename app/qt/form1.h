// The update window in Qt: a thin view of the TForm1 presenter
// (forms/form1.h). Builds the controls from the layout table, keeps their
// anchors, shows what the presenter tells it and forwards the events.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/env.h"
#include "forms/form1.h"
#include "forms/form1_view.h"

class QAction;
class QComboBox;
class QDialog;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPrintDialog;
class QPrinter;
class QProgressBar;
class QPushButton;

namespace mrx {

class ResultShape;

class TForm1 : public QMainWindow, public Form1View {
  Q_OBJECT
 public:
  explicit TForm1(AppEnv& env, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, in the layout's order, by their control names (README: glossary).
  QPlainTextEdit* RichEdit1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QWidget* RichEdit2 = nullptr;  // never shown; the presenter keeps its lines
  QPushButton* Button5 = nullptr;
  QPushButton* Button1 = nullptr;
  QPrintDialog* PrintDialog1 = nullptr;  // made on first use, with its printer
  QMenuBar* MainMenu1 = nullptr;
  QMenu* Setti1 = nullptr;
  QMenu* Print1 = nullptr;
  QAction* Report1 = nullptr;
  QAction* Setup1 = nullptr;
  QMenu* Loadfile1 = nullptr;
  QAction* Import1 = nullptr;
  QMenu* Util1 = nullptr;
  QAction* CreateS01 = nullptr;
  ResultShape* Shape1 = nullptr;

  Form1& presenter() { return *presenter_; }
  // The log pane's lines as shown.
  QStringList log_lines() const;
  QPrinter* printer() const { return printer_.get(); }
  QWidget* widget(Form1Control control) const;

  // Form1View.
  void set_text(Form1Control control, const std::string& text) override;
  void set_enabled(Form1Control control, bool enabled) override;
  void log_clear() override;
  void log_add(const std::string& line) override;
  void log_load(const std::vector<std::string>& lines) override;
  void log_focus() override;
  void progress_max(int max) override;
  void progress_pos(int pos) override;
  void indicator(Indicator state) override;
  void show_ports(const std::vector<std::string>& items, int selected,
                  const std::string& text) override;
  void message(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  void error(const std::string& text) override;
  std::optional<std::string> open_file(const FileDialogSetup& dialog) override;
  bool print_log(const std::string& job_name) override;
  std::string print_failure() override;
  void repaint() override;
  void show_settings() override;

  // The settings window that Setup shows (made once at start-up, after this
  // window).
  void set_settings_window(QDialog* window) { settings_window_ = window; }
  void start_update(const UpdateJob& job) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_controls();
  void build_menu();
  void apply_anchors();
  QAction* action(Form1Control control) const;

  AppEnv& env_;
  std::unique_ptr<QPrinter> printer_;
  QWidget* client_ = nullptr;
  std::unique_ptr<Form1> presenter_;
  QDialog* settings_window_ = nullptr;
};

}  // namespace mrx
