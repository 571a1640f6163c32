// The update worker: runs one update (forms/form1_view.h, UpdateJob) on a
// thread of its own. Every binding and port list operation runs on the
// window thread, against the presenter's side of the job, through a blocking
// queued call while the worker waits; the `str` and `val` slots carry what
// goes in and comes back.
#pragma once

#include <QThread>
#include <string>

#include "forms/form1_view.h"
#include "serial/port_selector.h"
#include "update/bindings.h"

namespace mrx {

class morva : public QThread, public UpdateBindings {
  Q_OBJECT
 public:
  // Started at once unless create_suspended; the object deletes itself when
  // the thread has finished. The window keeps no reference to it.
  morva(bool create_suspended, QObject* window, const UpdateJob& job);
  ~morva() override;

  std::string str;
  int val = 0;

  // UpdateBindings, called on the worker thread.
  void ShapeHide() override;
  void RichEdit1Add(const std::string& line) override;
  int RichEdit2Count() override;
  std::string RichEdit2String(int index) override;
  void ProgressBar1Max(int max) override;
  void ProgressBar1Pos(int pos) override;
  void ButtonEnable() override;
  void ScanPorts() override;
  void SaveToFile() override;
  void ShapeSuccess() override;
  void ShapeFail() override;

 protected:
  void run() override;  // Execute: the update sequence

 private:
  // The port list operations of open_port, each run on the window thread.
  class Ports : public PortSelector {
   public:
    explicit Ports(morva& owner) : owner_(owner) {}
    std::string text() override;
    int selected_index() override;
    int count() override;
    void select(int index) override;
    std::string selport() override;
    void set_selport(const std::string& port) override;

   private:
    morva& owner_;
  };

  // Runs body on the window thread and waits for it to finish.
  template <typename F>
  void sync(F body);
  // The window thread's side of sync: runs the pending body.
  Q_INVOKABLE void run_pending();

  void (*pending_)(void* body) = nullptr;
  void* pending_body_ = nullptr;

  QObject* window_;
  UpdateJob job_;
  Ports ports_{*this};
};

}  // namespace mrx
