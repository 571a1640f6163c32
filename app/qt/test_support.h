// Test environment of the update window: answered dialogs, a registry
// fixture, the in-process instrument in virtual time, a fixed UTC time.
#pragma once

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/qt/env.h"
#include "app/qt/form1.h"
#include "loadfile/image.h"
#include "loadfile/test_records.h"
#include "ports/registry_memory.h"
#include "sim/sim_device.h"

namespace mrx::test {

// Forwards to a registry the test keeps (and may change between scans).
class RegistryRef : public RegistryView {
 public:
  explicit RegistryRef(RegistryView& r) : r_(r) {}
  bool key_exists(const std::string& p) override { return r_.key_exists(p); }
  std::vector<std::string> subkeys(const std::string& p) override { return r_.subkeys(p); }
  std::vector<std::string> value_names(const std::string& p) override {
    return r_.value_names(p);
  }
  std::optional<std::string> read_text(const std::string& p, const std::string& n) override {
    return r_.read_text(p, n);
  }
  std::optional<uint32_t> read_dword(const std::string& p, const std::string& n) override {
    return r_.read_dword(p, n);
  }

 private:
  RegistryView& r_;
};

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
    dialogs.push_back({dialog.title, dialog.directory});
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

// Registry entries.
inline void add_serialcomm(MemoryRegistry& r, const std::string& value, const std::string& port) {
  r.set_text("HARDWARE\\DEVICEMAP\\SERIALCOMM\\", value, port);
}
inline std::string ftdi_key(const std::string& serial,
                            const std::string& ids = "VID_0403+PID_6015") {
  return "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\" + ids + "+" + serial +
         "\\0000\\Device Parameters\\";
}
inline void add_ftdi(MemoryRegistry& r, const std::string& serial, const std::string& port,
                     uint32_t latency, const std::string& ids = "VID_0403+PID_6015") {
  const std::string key = ftdi_key(serial, ids);
  r.set_text(key, "PortName", port);
  r.set_dword(key, "LatencyTimer", latency);
}
inline void add_usb(MemoryRegistry& r, const std::string& device_key, const std::string& port) {
  r.set_text("SYSTEM\\CurrentControlSet\\Enum\\USB\\" + device_key + "\\1\\Device Parameters\\",
             "PortName", port);
}
// The instrument behind an FTDI converter with a good latency timer.
inline void plug_instrument(TestEnv& env, const std::string& port = "SIM") {
  add_serialcomm(env.registry, "\\Device\\VCP0", port);
  add_ftdi(env.registry, "FT5SIM01", port, 1);
}

// The two buttons, Update and the port selector are all enabled.
inline bool all_controls_enabled(const TForm1& f) {
  return f.Button1->isEnabled() && f.Button2->isEnabled() && f.Button5->isEnabled() &&
         f.ComboBox1->isEnabled();
}

// An application loadfile of `records` S3 records with its S0 CRC record
// first and an S7 record last.
inline std::vector<std::string> make_loadfile(int records, bool with_s0 = true) {
  std::vector<std::string> lines;
  for (int i = 0; i < records; ++i) {
    std::vector<uint8_t> data(16);
    for (int b = 0; b < 16; ++b) data[b] = static_cast<uint8_t>((i * 37 + b * 11 + 5) & 0xFF);
    lines.push_back(testing::s3_line(0x08020000u + 16u * static_cast<uint32_t>(i), data));
  }
  lines.push_back("S70508020000F0");
  if (with_s0) {
    Image image;
    read_loadfile(lines, image, kApplicationWindow);
    lines.insert(lines.begin(), s0_crc_record(image_crc(image)));
  }
  return lines;
}

inline bool write_lines(const QString& path, const std::vector<std::string>& lines,
                        const char* eol = "\r\n") {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (const std::string& l : lines) {
    f.write(l.data(), static_cast<qint64>(l.size()));
    f.write(eol);
  }
  return true;
}

inline QStringList read_lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
  for (QString& l : out)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  if (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
  return out;
}

// A working folder with report/ and loadfile/ made current for the test.
class WorkDir {
 public:
  WorkDir() : old_(QDir::currentPath()) {
    QDir(dir_.path()).mkpath(QStringLiteral("report"));
    QDir(dir_.path()).mkpath(QStringLiteral("loadfile"));
    QDir::setCurrent(dir_.path());
  }
  ~WorkDir() { QDir::setCurrent(old_); }
  QString path() const { return QDir(dir_.path()).canonicalPath(); }
  QString file(const QString& name) const { return path() + QLatin1Char('/') + name; }

 private:
  QString old_;
  QTemporaryDir dir_;
};

}  // namespace mrx::test
