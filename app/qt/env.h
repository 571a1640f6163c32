// What the Qt view of the update window needs from outside: the presenter's
// environment (registry, serial backend, clock, UTC time) and the Qt dialogs
// and message boxes. The program uses the real ones; the Qt tests answer the
// dialogs and plug in a registry fixture and the in-process instrument.
#pragma once

#include <QString>

#include "forms/form1_view.h"
#include "forms/platform_env.h"

class QPrintDialog;
class QWidget;

namespace mrx {

class AppEnv : public FormEnv {
 public:
  // Runs a file dialog: for an existing file, or for a file to write when
  // the setup says save; true and the path when confirmed.
  virtual bool run_file_dialog(QWidget* parent, const FileDialogSetup& dialog, QString& path) = 0;
  // Runs the printer dialog; true when confirmed (its printer then prints).
  virtual bool run_print_dialog(QPrintDialog& dialog) = 0;
  // Modal box with an OK button.
  virtual void message(QWidget* parent, const QString& title, const QString& text) = 0;
  // Modal box with Yes and No; true for Yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
  // The standard error box with the error's own text.
  virtual void error(QWidget* parent, const QString& text) = 0;
};

// Real dialogs, the platform registry and serial backend, real time.
class RealEnv : public AppEnv {
 public:
  std::unique_ptr<RegistryView> open_registry() override { return platform_.open_registry(); }
  SerialBackend& serial() override { return platform_.serial(); }
  Clock& clock() override { return platform_.clock(); }
  UtcTime utc() override { return platform_.utc(); }
  bool run_file_dialog(QWidget* parent, const FileDialogSetup& dialog, QString& path) override;
  bool run_print_dialog(QPrintDialog& dialog) override;
  void message(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& text) override;

 private:
  PlatformFormEnv platform_;
};

}  // namespace mrx
