// What the update window needs from outside: dialogs and message boxes, the
// registry, the serial backend and clock of the update, and the UTC time of
// the report. The program uses the real ones; tests answer the dialogs and
// plug in a registry fixture and the in-process instrument.
#pragma once

#include <QString>
#include <memory>

#include "serial/clock.h"
#include "ports/registry_view.h"
#include "serial/serial_device.h"
#include "update/report.h"

class QPrintDialog;
class QWidget;

namespace mrx {

// A file-open dialog as the window configures it; the dialog itself is
// made when it runs.
struct FileDialogSetup {
  QString title;
  QString filter;     // "S-Record files (*.srec)"
  QString suffix;     // default extension, may be empty
  QString directory;  // initial folder, may be empty
  bool resizable = true;
};

class AppEnv {
 public:
  virtual ~AppEnv() = default;

  // A fresh view for each scan or lookup (the platform view is a snapshot).
  virtual std::unique_ptr<RegistryView> open_registry() = 0;
  virtual SerialBackend& serial() = 0;
  virtual Clock& clock() = 0;
  virtual UtcTime utc() = 0;

  // Runs a file-open dialog for an existing file; true and the path when
  // confirmed.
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
  std::unique_ptr<RegistryView> open_registry() override;
  SerialBackend& serial() override;
  Clock& clock() override;
  UtcTime utc() override;
  bool run_file_dialog(QWidget* parent, const FileDialogSetup& dialog, QString& path) override;
  bool run_print_dialog(QPrintDialog& dialog) override;
  void message(QWidget* parent, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& text) override;
};

}  // namespace mrx
