#include "app/win32/morva.h"

#include <memory>
#include <stdexcept>

#include "app/win32/form1.h"

namespace mrx::win {

void morva::start(HWND window, const UpdateJob& job) {
  auto* worker = new morva(window, job);
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        std::unique_ptr<morva> self(static_cast<morva*>(p));
        self->Execute();
        PostMessageW(self->window_, kWorkerDoneMessage, 0, 0);
        return 0;
      },
      worker, 0, nullptr);
  if (!h) {
    delete worker;
    throw std::runtime_error("The update thread could not be started.");
  }
  CloseHandle(h);
}

void morva::sync(const std::function<void()>& body) {
  // The window thread runs body while this thread waits in SendMessage.
  SendMessageW(window_, kSyncMessage, 0, reinterpret_cast<LPARAM>(&body));
}

void morva::ShapeHide() {
  sync([this] { job_.window_bindings.ShapeHide(); });
}

void morva::RichEdit1Add(const std::string& line) {
  str = line;
  sync([this] { job_.window_bindings.RichEdit1Add(str); });
}

int morva::RichEdit2Count() {
  sync([this] { val = job_.window_bindings.RichEdit2Count(); });
  return val;
}

std::string morva::RichEdit2String(int index) {
  val = index;
  sync([this] { str = job_.window_bindings.RichEdit2String(val); });
  return str;
}

void morva::ProgressBar1Max(int max) {
  val = max;
  sync([this] { job_.window_bindings.ProgressBar1Max(val); });
}

void morva::ProgressBar1Pos(int pos) {
  val = pos;
  sync([this] { job_.window_bindings.ProgressBar1Pos(val); });
}

void morva::ButtonEnable() {
  sync([this] { job_.window_bindings.ButtonEnable(); });
}

void morva::ScanPorts() {
  sync([this] { job_.window_bindings.ScanPorts(); });
}

void morva::SaveToFile() {
  sync([this] { job_.window_bindings.SaveToFile(); });
}

void morva::ShapeSuccess() {
  sync([this] { job_.window_bindings.ShapeSuccess(); });
}

void morva::ShapeFail() {
  sync([this] { job_.window_bindings.ShapeFail(); });
}

std::string morva::Ports::text() {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.text(); });
  return r;
}

int morva::Ports::selected_index() {
  int r = -1;
  owner_.sync([&] { r = owner_.job_.window_ports.selected_index(); });
  return r;
}

int morva::Ports::count() {
  int r = 0;
  owner_.sync([&] { r = owner_.job_.window_ports.count(); });
  return r;
}

void morva::Ports::select(int index) {
  owner_.sync([&] { owner_.job_.window_ports.select(index); });
}

std::string morva::Ports::selport() {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.selport(); });
  return r;
}

void morva::Ports::set_selport(const std::string& port) {
  owner_.sync([&] { owner_.job_.window_ports.set_selport(port); });
}

}  // namespace mrx::win
