#include "app/win32/morva.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "app/win32/form1.h"
#include "serial/link.h"
#include "update/sequence.h"

namespace mrx::win {

morva::morva(TForm1& form) : form_(form), link_(form.link()), loadfile_(form.loadfile) {}

void morva::start(TForm1& form) {
  auto* worker = new morva(form);
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        std::unique_ptr<morva> self(static_cast<morva*>(p));
        self->Execute();
        PostMessageW(self->form_.hwnd(), kWorkerDoneMessage, 0, 0);
        return 0;
      },
      worker, 0, nullptr);
  if (!h) {
    delete worker;
    throw std::runtime_error("The update thread could not be started.");
  }
  CloseHandle(h);
}

void morva::Execute() { run_update(*this, link_, ports_, loadfile_); }

void morva::sync(const std::function<void()>& body) {
  auto* p = const_cast<std::function<void()>*>(&body);
  SendMessageW(form_.hwnd(), kSyncMessage, 0, reinterpret_cast<LPARAM>(p));
}

void morva::ShapeHide() {
  sync([this] { form_.ShapeHide(); });
}

void morva::RichEdit1Add(const std::string& line) {
  str = line;
  sync([this] { form_.log_add(str); });
}

int morva::RichEdit2Count() {
  sync([this] { val = form_.RichEdit2.count(); });
  return val;
}

std::string morva::RichEdit2String(int index) {
  val = index;
  sync([this] { str = form_.RichEdit2.line(val); });
  return str;
}

void morva::ProgressBar1Max(int max) {
  val = max;
  sync([this] { form_.progress_max(val); });
}

void morva::ProgressBar1Pos(int pos) {
  val = pos;
  sync([this] { form_.progress_pos(val); });
}

void morva::ButtonEnable() {
  sync([this] { form_.ButtonEnable(); });
}

void morva::ScanPorts() {
  sync([this] { form_.Button2Click(); });
}

void morva::SaveToFile() {
  sync([this] { form_.SaveToFile(); });
}

void morva::ShapeSuccess() {
  sync([this] { form_.ShapeSuccess(); });
}

void morva::ShapeFail() {
  sync([this] { form_.ShapeFail(); });
}

std::string morva::Ports::text() {
  std::string r;
  owner_.sync([&] { r = owner_.form_.port_text(); });
  return r;
}

int morva::Ports::selected_index() {
  int r = -1;
  owner_.sync([&] { r = owner_.form_.port_selected_index(); });
  return r;
}

int morva::Ports::count() {
  int r = 0;
  owner_.sync([&] { r = owner_.form_.port_count(); });
  return r;
}

void morva::Ports::select(int index) {
  owner_.sync([&] { owner_.form_.port_select(index); });
}

std::string morva::Ports::selport() {
  std::string r;
  owner_.sync([&] { r = owner_.form_.selport; });
  return r;
}

void morva::Ports::set_selport(const std::string& port) {
  owner_.sync([&] { owner_.form_.selport = port; });
}

}  // namespace mrx::win
