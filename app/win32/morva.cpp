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

}  // namespace mrx::win
