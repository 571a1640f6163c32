#include "app/qt/env.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QStringList>

namespace mrx {

bool RealEnv::run_file_dialog(QWidget* parent, const FileDialogSetup& setup, QString& path) {
  QFileDialog dialog(parent, QString::fromLocal8Bit(setup.title),
                     QString::fromLocal8Bit(setup.directory), QString::fromLocal8Bit(setup.filter));
  dialog.setFileMode(setup.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(setup.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(QString::fromLocal8Bit(setup.suffix));
  dialog.setSizeGripEnabled(setup.resizable);
  dialog.resize(760, 480);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  path = files.first();
  return true;
}

bool RealEnv::run_print_dialog(QPrintDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

void RealEnv::message(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

bool RealEnv::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void RealEnv::error(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("Error"), text, QMessageBox::Ok);
}

}  // namespace mrx
