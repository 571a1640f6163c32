// The update worker: runs one update (forms/synced_worker.h) on a thread of
// its own; each binding runs on the window thread through SendMessage while
// the worker waits.
#pragma once

#include <windows.h>

#include <functional>

#include "forms/form1_view.h"
#include "forms/synced_worker.h"

namespace mrx::win {

class morva : public SyncedWorker {
 public:
  // Starts a worker for the job; window receives the synchronised calls and,
  // when the thread ends, kWorkerDoneMessage. The object deletes itself at
  // the end; the window keeps no reference to it.
  static void start(HWND window, const UpdateJob& job);

 protected:
  void sync(const std::function<void()>& body) override;

 private:
  morva(HWND window, const UpdateJob& job) : SyncedWorker(job), window_(window) {}

  HWND window_;
};

}  // namespace mrx::win
