// mrxtool: the update window.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/qt/env.h"
#include "app/qt/form1.h"
#include "app/qt/form4.h"
#include "files/safe_file.h"
#include "forms/start_failure.h"
#include "mrx_version.h"

namespace {

QIcon program_icon() {
  // The packaged SVG icon, built in as a resource; Qt's SVG plugin draws it.
  if (QImageReader::supportedImageFormats().contains("svg")) {
    return QIcon(QStringLiteral(":/mrxtool.svg"));
  }
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0, 64, 128));
  p.setBrush(QColor(0, 102, 204));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  QFont f(QStringLiteral("Tahoma"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("M5"));
  return QIcon(pm);
}

}  // namespace

int main(int argc, char** argv) {
  // --version is the one argument the program answers; all others are ignored.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mrxtool %s\n", MRX_VERSION);
    return 0;
  }
  // A full disk or a file size limit is a write error that is reported.
  mrx::ignore_file_size_signal();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("mrxtool"));
  QApplication::setWindowIcon(program_icon());
  const char* step = "creating the update window";
  try {
    mrx::RealEnv env;
    mrx::TForm1 Form1(env);
    step = "creating the settings window";
    mrx::TForm4 Form4(env, Form1.presenter().link(), Form1.presenter().selport, &Form1);
    Form1.set_settings_window(&Form4);
    step = "showing the update window";
    Form1.show();
    step = "running";
    QApplication::exec();
    if (Form1.presenter().start_refused()) return 2;
    if (Form1.presenter().update_abandoned()) {
      // A worker still runs, blocked on the window or the port: end here,
      // without running destructors that it could still be using.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  } catch (...) {
    const std::string text = mrx::start_failure_text("mrxtool", step, std::current_exception());
    std::fprintf(stderr, "%s\n", text.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("mrxtool"), QString::fromLocal8Bit(text.c_str()));
    return 2;
  }
  return 0;
}
