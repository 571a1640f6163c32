// The update worker: runs one update (forms/synced_worker.h) on a thread of
// its own. Every binding and port list operation runs on the window thread,
// against the presenter's side of the job, through a blocking queued call
// while the worker waits.
#pragma once

#include <QThread>
#include <functional>

#include "forms/form1_view.h"
#include "forms/synced_worker.h"

namespace mrx {

class morva : public QThread, public SyncedWorker {
  Q_OBJECT
 public:
  // Started at once unless create_suspended; the object deletes itself when
  // the thread has finished. The window keeps no reference to it.
  morva(bool create_suspended, QObject* window, const UpdateJob& job);
  ~morva() override;

 protected:
  void run() override;  // Execute: the update sequence
  void sync(const std::function<void()>& body) override;

 private:
  // The window thread's side of sync: runs the pending body.
  Q_INVOKABLE void run_pending();

  const std::function<void()>* pending_ = nullptr;
  QObject* window_;
};

}  // namespace mrx
