// The update window: port selection, the Update button, the log and progress
// of an update, the result indicator, reports, printing, import and CreateS0.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/env.h"
#include "serial/link.h"
#include "ports/port_list.h"

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPrintDialog;
class QPrinter;
class QProgressBar;
class QPushButton;

namespace mrx {

class LineStore;
class ResultShape;

inline constexpr char kWindowCaption[] = "MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)";
inline constexpr int kClientWidth = 646;
inline constexpr int kClientHeight = 412;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(AppEnv& env, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, in the order of the original form.
  FileDialogSetup OpenDialog1;
  QPlainTextEdit* RichEdit1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  LineStore* RichEdit2 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button1 = nullptr;
  FileDialogSetup OpenDialog2;
  QPrintDialog* PrintDialog1 = nullptr;  // made on first use, with its printer
  QMenuBar* MainMenu1 = nullptr;
  QMenu* Setti1 = nullptr;
  QMenu* Print1 = nullptr;
  QAction* Report1 = nullptr;
  QAction* Setup1 = nullptr;
  QMenu* Loadfile1 = nullptr;
  QAction* Import1 = nullptr;
  FileDialogSetup OpenDialog3;
  QMenu* Util1 = nullptr;
  QAction* CreateS01 = nullptr;
  ResultShape* Shape1 = nullptr;

  // Program-wide texts, 8-bit in the system code page.
  std::string selport;
  std::string loadfile;
  std::string reportpath;
  std::string loadfilepath;

  // Event handlers.
  void FormShow();
  void Button2Click();  // Scan Port
  void ComboBox1Change(const QString& text);
  void Button5Click();  // Update
  void Button1Click();  // Reports
  void Setup1Click();
  void Report1Click();
  void Import1Click();
  void CreateS01Click();

  // Window operations (window thread only).
  void log_clear();
  void log_add(const QString& line);
  QStringList log_lines() const;
  void log_focus();
  void repaint_now();
  void progress_max(int max);
  void progress_pos(int pos);
  void ShapeHide();
  void ShapeSuccess();
  void ShapeFail();
  void ButtonDisable();
  void ButtonEnable();
  void SaveToFile();
  // The port list as open_port sees it (PortSelector operations).
  std::string port_text() const;
  int port_selected_index() const;
  int port_count() const;
  void port_select(int index);

  Link& link() { return *link_; }
  AppEnv& env() { return env_; }
  const PortList& port_model() const { return ports_; }
  // Workers started and not yet finished.
  int running_updates() const { return running_updates_; }
  // True once the window was closed while an update ran: the program then
  // ends without waiting for the worker.
  bool update_abandoned() const { return update_abandoned_; }
  QPrinter* printer() const { return printer_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Anchored {
    QWidget* widget;
    QRect design;
    bool left, top, right, bottom;
  };
  void build_controls();
  void build_menu();
  void place(QWidget* w, int x, int y, int width, int height, bool left, bool top, bool right,
             bool bottom);
  void apply_anchors();
  // Runs an event handler; an error it raises is shown in the error box.
  void guarded(const std::function<void()>& handler);
  void mirror_ports();
  void update_started();
  void update_finished();
  void set_commands_enabled(bool enabled);  // the menu commands
  void set_controls_enabled(bool enabled);  // the buttons and the port selector

  AppEnv& env_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<QPrinter> printer_;
  PortList ports_;
  std::vector<Anchored> anchored_;
  QWidget* client_ = nullptr;
  bool shown_ = false;
  bool controls_held_ = false;  // from the disabling of the controls to ButtonEnable
  bool update_enabled_ = false;
  int running_updates_ = 0;
  bool update_abandoned_ = false;
};

}  // namespace mrx
