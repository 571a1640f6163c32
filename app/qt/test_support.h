// Test environment of the Qt update window: answered dialogs, a registry
// fixture, the in-process instrument in virtual time, a fixed UTC time.
#pragma once

#include <QPrintDialog>
#include <QPushButton>
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/qt/env.h"
#include "app/qt/form1.h"
#include "ports/registry_memory.h"
#include "sim/sim_device.h"
#include "tests/support/loadfile_builder.h"
#include "tests/support/registry_fixtures.h"
#include "tests/support/temp_dir.h"

namespace mrx::test {

using namespace mrx::testing;

// Holds every open() until released: keeps a worker in mid-update.
class GateBackend : public SerialBackend {
 public:
  explicit GateBackend(SerialBackend& inner) : inner_(inner) {}
  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    std::unique_lock<std::mutex> lock(m_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
    --waiting_;
    lock.unlock();
    return inner_.open(name);
  }
  void close_gate() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = false;
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  int waiting() {
    std::lock_guard<std::mutex> lock(m_);
    return waiting_;
  }

 private:
  SerialBackend& inner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

struct FileDialogSeen {
  QString title;
  QString directory;
};

class TestEnv : public AppEnv {
 public:
  explicit TestEnv(InstrumentOptions options = {}, std::string port = "SIM")
      : world(std::move(options), std::move(port)), gate(world.backend) {}

  std::unique_ptr<RegistryView> open_registry() override {
    ++registry_opens;
    return std::make_unique<RegistryRef>(registry);
  }
  SerialBackend& serial() override { return gate; }
  Clock& clock() override { return world.clock; }
  UtcTime utc() override { return time; }

  bool run_file_dialog(QWidget*, const FileDialogSetup& dialog, QString& path) override {
    dialogs.push_back(
        {QString::fromLocal8Bit(dialog.title), QString::fromLocal8Bit(dialog.directory)});
    if (file_answers.empty()) return false;
    QString answer = file_answers.front();
    file_answers.pop_front();
    if (answer.isNull()) return false;  // a null answer cancels
    path = answer;
    return true;
  }
  bool run_print_dialog(QPrintDialog& dialog) override {
    ++print_dialogs;
    if (!print_answer) return false;
    if (on_print) on_print(dialog);
    return true;
  }
  void message(QWidget*, const QString& title, const QString& text) override {
    messages.push_back({title, text});
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    questions.push_back({title, text});
    if (yes_no_answers.empty()) return false;
    const bool a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
  }
  void error(QWidget*, const QString& text) override { errors.push_back(text); }

  SimWorld world;
  GateBackend gate;
  MemoryRegistry registry;
  UtcTime time{2024, 3, 7, 9, 5, 3};
  int registry_opens = 0;

  std::deque<QString> file_answers;  // one per dialog run; QString() cancels
  std::vector<FileDialogSeen> dialogs;
  bool print_answer = false;
  std::function<void(QPrintDialog&)> on_print;
  int print_dialogs = 0;
  std::vector<std::pair<QString, QString>> messages;
  std::deque<bool> yes_no_answers;
  std::vector<std::pair<QString, QString>> questions;
  std::vector<QString> errors;
};

// The instrument behind an FTDI converter with a good latency timer.
inline void plug_instrument(TestEnv& env, const std::string& port = "SIM") {
  mrx::testing::plug_instrument(env.registry, port);
}

// The two buttons, Update and the port selector are all enabled.
inline bool all_controls_enabled(const TForm1& f) {
  return f.Button1->isEnabled() && f.Button2->isEnabled() && f.Button5->isEnabled() &&
         f.ComboBox1->isEnabled();
}

inline QString qpath(const std::string& p) { return QString::fromLocal8Bit(p); }
inline QStringList qlines(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& l : lines) out.append(QString::fromLocal8Bit(l));
  return out;
}

}  // namespace mrx::test
