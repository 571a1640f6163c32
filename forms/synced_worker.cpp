#include "forms/synced_worker.h"

namespace mrx {

void SyncedWorker::ShapeHide() {
  sync([this] { job_.window_bindings.ShapeHide(); });
}

void SyncedWorker::RichEdit1Add(const std::string& line) {
  str = line;
  sync([this] { job_.window_bindings.RichEdit1Add(str); });
}

int SyncedWorker::RichEdit2Count() {
  sync([this] { val = job_.window_bindings.RichEdit2Count(); });
  return val;
}

std::string SyncedWorker::RichEdit2String(int index) {
  val = index;
  sync([this] { str = job_.window_bindings.RichEdit2String(val); });
  return str;
}

void SyncedWorker::ProgressBar1Max(int max) {
  val = max;
  sync([this] { job_.window_bindings.ProgressBar1Max(val); });
}

void SyncedWorker::ProgressBar1Pos(int pos) {
  val = pos;
  sync([this] { job_.window_bindings.ProgressBar1Pos(val); });
}

void SyncedWorker::ButtonEnable() {
  sync([this] { job_.window_bindings.ButtonEnable(); });
}

void SyncedWorker::ScanPorts() {
  sync([this] { job_.window_bindings.ScanPorts(); });
}

void SyncedWorker::SaveToFile() {
  sync([this] { job_.window_bindings.SaveToFile(); });
}

void SyncedWorker::ShapeSuccess() {
  sync([this] { job_.window_bindings.ShapeSuccess(); });
}

void SyncedWorker::ShapeFail() {
  sync([this] { job_.window_bindings.ShapeFail(); });
}

std::string SyncedWorker::Ports::text() {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.text(); });
  return r;
}

int SyncedWorker::Ports::selected_index() {
  int r = -1;
  owner_.sync([&] { r = owner_.job_.window_ports.selected_index(); });
  return r;
}

int SyncedWorker::Ports::count() {
  int r = 0;
  owner_.sync([&] { r = owner_.job_.window_ports.count(); });
  return r;
}

void SyncedWorker::Ports::select(int index) {
  owner_.sync([&] { owner_.job_.window_ports.select(index); });
}

std::string SyncedWorker::Ports::selport() {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.selport(); });
  return r;
}

void SyncedWorker::Ports::set_selport(const std::string& port) {
  owner_.sync([&] { owner_.job_.window_ports.set_selport(port); });
}

std::string SyncedWorker::Ports::entry(int index) {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.entry(index); });
  return r;
}

PortIdentity SyncedWorker::Ports::identity(int index) {
  PortIdentity r;
  owner_.sync([&] { r = owner_.job_.window_ports.identity(index); });
  return r;
}

void SyncedWorker::Ports::set_text(const std::string& text) {
  owner_.sync([&] { owner_.job_.window_ports.set_text(text); });
}

}  // namespace mrx
